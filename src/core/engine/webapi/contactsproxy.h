#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/contacts/icontactlistmanager.h"

namespace mdl {

class ListContact;
class UserAccount;

// Local pages read the user's contacts as JSON documents: `{"contacts": {"contact": [...],
// "query": ...}, "eventType": ...}` in jsoncpp's styled form (three-space indentation, members
// by name). A proxy serves one of the account's contact lists; when it follows the list, a
// change of the list or of one of its contacts sends the whole list's document out again. The
// document is built on the loop's next turn, once for all the changes of this one (a list
// server's NOTIFY changes dozens of members at a time), and only while somebody wants it.
// The account and the contacts are held weakly: once the account is gone the list reads as
// empty and searches do nothing, and a contact the list let go is written as null.
// GUI thread only.
class ContactsProxy {
public:
    using Contacts = IContactListManager::RemoteContacts;
    using ListGetter = IContactListManager* (UserAccount::*)() const;
    using JsonSlot = std::function<void(const std::string& json)>;

    // `follow`: watch the list and emit its document on each change.
    ContactsProxy(std::weak_ptr<UserAccount> account, ListGetter list, bool follow);
    ~ContactsProxy();
    ContactsProxy(const ContactsProxy&) = delete;
    ContactsProxy& operator=(const ContactsProxy&) = delete;

    // The list's current contacts, without query and event type.
    std::string GetContactsJson() const;
    // Empty `query` and `eventType` are left out of the document; a contact that is gone (null)
    // is written as null.
    std::string BuildContactsJson(const Contacts& contacts, const std::wstring& query,
                                  const std::wstring& eventType) const;
    // Searches the list for `query` while the account is registered; nothing otherwise.
    void Search(const std::wstring& query);
    std::wstring GetSearchText() const;
    Contacts GetContacts() const;
    // True while the account lives and is registered.
    bool IsRegistered() const;

    // `slot` gets the followed list's documents while `wanted` answers true; `wanted` is asked
    // at each change and again before the document is built.
    boost::signals2::connection ConnectJson(JsonSlot slot, std::function<bool()> wanted);
    // The list's members changed or were cleared; null while there is no account.
    IContactListManager::Connection ConnectListChanged(const std::function<void()>& slot) const;
    // The server answered the list's search; null while there is no account.
    IContactListManager::Connection ConnectSearchAnswered(const std::function<void()>& slot) const;

    // Calls `changed` whenever the contact's identity, record, presence or calls change; the
    // connections end with the returned holder.
    static std::vector<boost::signals2::scoped_connection> FollowContact(
        ListContact& contact, const std::function<void()>& changed);

private:
    IContactListManager* List() const;
    void OnListChanged();
    bool Wanted() const;
    // Builds and sends the document on the loop's next turn, unless that is under way.
    void ScheduleEmit();
    void EmitAll();

    std::weak_ptr<UserAccount> account_;
    ListGetter list_;
    boost::signals2::signal<void(const std::string&)> json_;
    std::function<bool()> wanted_;
    bool emitScheduled_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    IContactListManager::Connection listChanged_;
    struct Watch;
    std::vector<std::unique_ptr<Watch>> watches_;
};

}  // namespace mdl
