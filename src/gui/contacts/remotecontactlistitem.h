#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "contacts/contactentry.h"
#include "contacts/contactstatusmenu.h"

namespace mdl {
class IHttpRequest;
}
namespace mdl::contact {
class IContactStatusRequest;
struct ContactStatus;
}  // namespace mdl::contact

namespace gui {

class ContactListWindow;

// The row of one entry of the server's contact list. It changes the contact's standing
// (favourite, contact, VIP, blocked), deletes and edits it, each change sent in one of three
// ways chosen anew each time: the contact-status attribute while the provisioned feature
// "contactStatus" is on, else the buddy list and personal contacts while the user setting
// "/configuration/personalcontactapi" is on, else the provisioned edit-contacts page. Questions
// are modeless boxes; only the box shown last acts on its answer. Every outcome is a status card
// that closes itself. Expanded, it shows the colleague's card once fetched. Owned by the list;
// the requests, the last box's answer and the last failure card's "more..." end with it. GUI
// thread only.
class RemoteContactListItem final : public ContactEntry {
public:
    RemoteContactListItem(ContactListWindow& list, std::shared_ptr<mdl::Contact> contact,
                          bool highlightMatches, const std::function<void(ContactEntry&)>& changed);
    ~RemoteContactListItem() override;

    void AddToFavorites() override;
    void RemoveFromFavorites() override;
    void MakeVip() override;
    void BlockContact() override;
    void DeleteContact() override;
    void EditContact() override;
    bool ShowsDetails() const override { return true; }

private:
    bool ContactStatusOn() const;
    bool PersonalContactApi() const;
    std::wstring CurrentStatus() const;
    bool IsInList() const;
    // user@host of the presence entity's URI.
    std::wstring BuddyAddress() const;
    // The list entry's own URI.
    std::wstring ListUri() const;
    // The provisioned edit-contacts address with the operation and the list URI, escaped; empty
    // when none is provisioned.
    std::wstring EditContactsAddress(const std::wstring& operation) const;

    void Ask(const std::wstring& caption, const std::wstring& message, long style,
             std::function<void()> affirmative);
    void RemoveFromFavoritesNow();
    void OnBlockConfirmed();
    void OnDeleteConfirmed();
    void RequestContactStatus(ContactStatus::ContactStatusID status);
    void SendPageRequest(const std::wstring& operation, bool add);
    void ChangeBuddyList(bool add);
    // Drops the connections of requests that are over.
    void ForgetAnsweredRequests();
    void OnListResult(long code, const wchar_t* done, const wchar_t* failed);
    void OnContactStatusResult(long code, const mdl::contact::ContactStatus& status);
    // A card with `heading`; with `failure`, the exclamation and a "more..." telling the status.
    void PostCard(const std::wstring& heading, std::optional<long> failure);

    ContactListWindow& list_;
    // Read once: editing opens the editor or the page by the setting of the row's start.
    bool personalContactApi_;
    std::unique_ptr<mdl::IHttpRequest> pageRequest_;
    boost::signals2::scoped_connection pageSuccess_;
    boost::signals2::scoped_connection pageFailure_;
    boost::signals2::scoped_connection confirmation_;
    boost::signals2::scoped_connection detailLink_;
    // Each buddy-list or personal-contact request reports its own card.
    std::vector<boost::signals2::scoped_connection> listRequests_;
    std::shared_ptr<mdl::contact::IContactStatusRequest> statusRequest_;
    boost::signals2::scoped_connection statusResult_;
};

}  // namespace gui
