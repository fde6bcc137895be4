#pragma once

#include <map>
#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/account/servicemanager.h"
#include "engine/contactmanager/documentrequest.h"
#include "engine/contacts/icontactmanager.h"

namespace mdl {
class HttpManager;
class IUserAccount;
class IUserTicketManager;
}  // namespace mdl

namespace mdl::qmxapi {
class IApiRequestQueue;
}

namespace mdl::contact {

// The account's contact manager. Its exchanges go to the REST base address (the user setting
// "/server/address") below the provisioned domain and user id, every path segment escaped,
// with the account's CONTACT ticket: document exchanges through its own request queue (which
// adds the ticket and renews it after a 403), buddy-list exchanges as plain HTTP with the ticket
// in the URL. The ticket goes only to the server's own origins. Pending requests are keyed by
// what they are (personal contact, server contact, change, buddy-list operation) and id, so that
// reads of one id by different kinds all get answered. Stopping drops every pending request
// without a report. One of the account's services; GUI thread.
class ContactManager final : public IContactManager, public Network::ServiceManager {
public:
    using Connection = IContactManager::Connection;

    ContactManager(IUserAccount& account, std::weak_ptr<HttpManager> http,
                   IUserTicketManager& tickets);
    ~ContactManager() override;

    Connection ConnectPersonalContactCreated(
        std::function<void(std::shared_ptr<ContactDocument>)> slot) override;
    Connection ConnectPersonalContactDeleted(
        std::function<void(const std::wstring& id)> slot) override;
    Connection ConnectPersonalContactUpdated(
        std::function<void(std::shared_ptr<ContactDocument>)> slot) override;

    Connection GetPersonalContact(const std::wstring& id, ContactSlot slot) override;
    Connection CreatePersonalContact(std::shared_ptr<ContactDocument> contact,
                                     ContactSlot slot) override;
    Connection UpdatePersonalContact(std::shared_ptr<ContactDocument> contact,
                                     ContactSlot slot) override;
    Connection DeletePersonalContact(const std::wstring& id, ContactSlot slot) override;
    Connection DeletePersonalContact(const std::shared_ptr<Contact>& contact,
                                     ContactSlot slot) override;
    Connection GetServerContact(const std::wstring& id, ServerContactSlot slot) override;
    std::shared_ptr<IContactStatusRequest> CreateContactStatusRequest(
        const std::wstring& id) override;
    Connection AddToBuddylist(const std::wstring& id, DocumentSlot slot) override;
    Connection RemoveFromBuddylist(const std::wstring& id, DocumentSlot slot) override;
    Connection IsInBuddylist(const std::wstring& id, DocumentSlot slot) override;

protected:
    void DoStart() override;
    void DoStop() override;

private:
    enum class BuddyOperation { Add, Remove, IsIn };

    // "{base}/api/{path}/{escaped segment}..."; each segment is escaped as UTF-8.
    std::wstring Url(const std::wstring& api, std::initializer_list<std::wstring> segments) const;
    std::wstring Domain() const;
    std::wstring UserId() const;
    std::wstring PersonalUrl(const std::wstring& id) const;
    Connection SendChange(const std::wstring& url, const std::wstring& contactId,
                          void (RequestObject::*send)(const std::string&), const std::string& body,
                          ContactSlot slot);
    Connection SendDelete(const std::wstring& id, ContactSlot slot);
    Connection Buddy(BuddyOperation operation, const std::wstring& id, DocumentSlot slot);
    template <typename Request>
    std::shared_ptr<Request> FindPending(const std::wstring& key) const;
    void Confirm(RequestKind kind, const std::shared_ptr<ContactDocument>& document,
                 const std::wstring& contactId);
    void OnFinished(const std::wstring& key);

    IUserAccount& account_;
    std::weak_ptr<HttpManager> http_;
    IUserTicketManager& tickets_;
    std::shared_ptr<qmxapi::IApiRequestQueue> queue_;
    std::map<std::wstring, std::shared_ptr<RequestObject>> pending_;
    boost::signals2::signal<void(std::shared_ptr<ContactDocument>)> created_;
    boost::signals2::signal<void(const std::wstring&)> deleted_;
    boost::signals2::signal<void(std::shared_ptr<ContactDocument>)> updated_;
    int requestCounter_ = 0;
    bool started_ = false;
};

}  // namespace mdl::contact
