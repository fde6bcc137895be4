#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "engine/contacts/contactdocument.h"
#include "engine/contacts/icontactstatusrequest.h"
#include "engine/contacts/servercontactdocument.h"

namespace mdl {
class Contact;
}

namespace mdl::contact {

// The account's client of the server's contact services: personal contacts, what the server
// knows of any user, contacts' status attributes and the buddy list. Each operation returns
// the connection of `slot` on the request that will answer it: disconnecting is the only way to
// stop listening, and the request still runs to its end. A read of an id already being read
// (or the same buddy-list operation on an id) joins the request in flight. The code a slot gets
// is the HTTP status, or the transfer result code when no answer came; 500 means a 200 whose
// body could not be read. Documents come only with a 200. GUI thread.
class IContactManager {
public:
    using Connection = boost::signals2::connection;
    using ContactSlot = std::function<void(long code, std::shared_ptr<ContactDocument> contact)>;
    using ServerContactSlot =
        std::function<void(long code, std::shared_ptr<ServerContactDocument> contact)>;
    using DocumentSlot = std::function<void(long code, std::shared_ptr<DocumentObject> none)>;

    virtual ~IContactManager() = default;

    // Fired after a create, update or delete the server confirmed with 200.
    virtual Connection ConnectPersonalContactCreated(
        std::function<void(std::shared_ptr<ContactDocument>)> slot) = 0;
    virtual Connection ConnectPersonalContactDeleted(
        std::function<void(const std::wstring& id)> slot) = 0;
    virtual Connection ConnectPersonalContactUpdated(
        std::function<void(std::shared_ptr<ContactDocument>)> slot) = 0;

    virtual Connection GetPersonalContact(const std::wstring& id, ContactSlot slot) = 0;
    virtual Connection CreatePersonalContact(std::shared_ptr<ContactDocument> contact,
                                             ContactSlot slot) = 0;
    // The contact's cid names the one to replace.
    virtual Connection UpdatePersonalContact(std::shared_ptr<ContactDocument> contact,
                                             ContactSlot slot) = 0;
    virtual Connection DeletePersonalContact(const std::wstring& id, ContactSlot slot) = 0;
    // The id is user@host of the contact's presence entity; a contact without one sends nothing
    // and returns an empty connection.
    virtual Connection DeletePersonalContact(const std::shared_ptr<Contact>& contact,
                                             ContactSlot slot) = 0;
    virtual Connection GetServerContact(const std::wstring& id, ServerContactSlot slot) = 0;
    // Nothing is sent until the caller's Get or Set.
    virtual std::shared_ptr<IContactStatusRequest> CreateContactStatusRequest(
        const std::wstring& id) = 0;
    // An empty id sends nothing and returns an empty connection.
    virtual Connection AddToBuddylist(const std::wstring& id, DocumentSlot slot) = 0;
    virtual Connection RemoveFromBuddylist(const std::wstring& id, DocumentSlot slot) = 0;
    virtual Connection IsInBuddylist(const std::wstring& id, DocumentSlot slot) = 0;
};

}  // namespace mdl::contact
