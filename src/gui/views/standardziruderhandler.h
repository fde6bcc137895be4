#pragma once

#include <memory>
#include <set>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/weak_ptr.hpp>

#include "views/iviewservices.h"
#include "views/iziruderhandler.h"

namespace mdl {
class IZiruDerManager;
class ZiruDerItem;
class UserAccountEvent;
}  // namespace mdl

namespace gui {

class AbstractView;
class PresenceZiruDerItem;
class ViewOwnPresenceServices;

// Turns the account's sign-in state into the main view's status cards: where sign-in stands,
// why it or the configuration failed (with the link that helps: sign in again, install the
// required version, reset the password), and the warning against emergency calls. It handles
// the account's last event at once, so a view opened late shows the right cards. It also keeps
// the own presence card, tells of a refused own presence and of failed watches of the contact list
// and the line state, counts missed calls and waiting messages with links to the call log and the
// inbox, and tells the user of a logout from an ACD queue for inactivity. Owned by the view it
// reports to; its standing cards leave the panels with it. GUI thread only.
class StandardZiruDerHandler final : public IZiruDerHandler {
public:
    // Posts to `registry`, the application's in the program.
    StandardZiruDerHandler(AbstractView& view,
                           const boost::weak_ptr<mdl::IZiruDerManager>& registry);
    ~StandardZiruDerHandler() override;
    StandardZiruDerHandler(const StandardZiruDerHandler&) = delete;
    StandardZiruDerHandler& operator=(const StandardZiruDerHandler&) = delete;

private:
    void OnUserAccountEvent(const std::shared_ptr<mdl::UserAccountEvent>& event);
    void UpdateConnectionCards(const mdl::UserAccountEvent& event);
    void UpdateEmergencyWarning(bool registered);
    void AddSignInLink(mdl::ZiruDerItem& card, boost::signals2::scoped_connection& click);
    void OnResetPasswordClicked();
    void OnQueuesChanged();
    // Follows the account's own presence publisher and contact list once the account has them.
    void ConnectAccountServices();
    void OnPublishFailed(long code);
    void OnLineStateFailed(long code);
    void OnPresenceListFailed(long code);
    // A notice that goes after 30 seconds; its "more..." link shows `detail`.
    void PostFailure(const std::wstring& text, const std::wstring& detail);
    void UpdateMessagesCard();
    void OnMessagesTerminated();

    AbstractView& view_;
    boost::weak_ptr<mdl::IZiruDerManager> registry_;
    std::unique_ptr<mdl::ZiruDerItem> emergency_;
    std::unique_ptr<mdl::ZiruDerItem> messages_;
    std::unique_ptr<mdl::ZiruDerItem> status_;
    std::unique_ptr<mdl::ZiruDerItem> error_;
    boost::signals2::scoped_connection statusLink_;
    boost::signals2::scoped_connection errorLink_;
    boost::signals2::scoped_connection missedCallsLink_;
    boost::signals2::scoped_connection inboxLink_;
    boost::signals2::scoped_connection messagesUpdated_;
    boost::signals2::scoped_connection messagesTerminated_;
    boost::signals2::scoped_connection publishFailed_;
    const void* publisher_ = nullptr;
    IViewServices::Connection lineStateFailed_;
    IViewServices::Connection presenceListFailed_;
    const void* contactList_ = nullptr;
    // Tells the failure cards, which own themselves, whether the handler still exists.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    IViewServices::Connection accountEvents_;
    IViewServices::Connection queuesChanged_;
    // The queues the user is logged out of for inactivity, by id; each logout is told once.
    std::set<std::wstring> inactiveQueues_;
    std::unique_ptr<ViewOwnPresenceServices> ownPresenceServices_;
    std::unique_ptr<PresenceZiruDerItem> ownPresence_;
};

}  // namespace gui
