#pragma once

#include <memory>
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
// the own presence card. Owned by the
// view it reports to; the cards leave the panels with it. GUI thread only.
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

    AbstractView& view_;
    std::unique_ptr<mdl::ZiruDerItem> emergency_;
    std::unique_ptr<mdl::ZiruDerItem> status_;
    std::unique_ptr<mdl::ZiruDerItem> error_;
    boost::signals2::scoped_connection statusLink_;
    boost::signals2::scoped_connection errorLink_;
    IViewServices::Connection accountEvents_;
    std::unique_ptr<ViewOwnPresenceServices> ownPresenceServices_;
    std::unique_ptr<PresenceZiruDerItem> ownPresence_;
};

}  // namespace gui
