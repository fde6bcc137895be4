/*
 * Turns contact and buddy-list operations into HTTP requests to the server named in the settings,
 * and gives each caller a connection to its request's completion. Lookups and buddy operations are
 * keyed by operation and id, so a caller asking for what is already under way joins the pending
 * request; changes get a numbered key each and are not merged. pending_ holds a request from
 * before it is sent until its finish callback erases the key, or until the manager is stopped or
 * destroyed. Confirm additionally tells manager-wide listeners about created, updated and deleted
 * contacts.
 */
#include "engine/contactmanager/contactmanager.h"

#include "engine/contactmanager/contactapi.h"
#include "engine/contactmanager/contactstatusrequest.h"
#include "engine/contactmanager/favoriterequest.h"
#include "engine/contacts/contactdocumentxml.h"
#include "engine/core/contact.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/http/httpmanager.h"
#include "engine/rest/apirequestqueue.h"
#include "engine/rest/iuserticketmanager.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/urlescape.h"
#include "orliskutils/urlquery.h"
#include "sip_manager/ua/presentity.h"

namespace mdl::contact {

namespace {

using ContactRequest = DocumentRequest<ContactDocument>;
using ServerContactRequest = DocumentRequest<ServerContactDocument>;

// The operation's numeric value indexes the table, so the prefixes must stand in the order of
// BuddyOperation's values, within 0 to 2. Different prefixes keep an add and a check of the same
// id apart as two requests.
const wchar_t* BuddyPrefix(int operation) {
    static const wchar_t* const kPrefixes[] = {L"AddToBuddylist-", L"RemoveFromBuddylist-",
                                               L"IsInBuddylist-"};
    return kPrefixes[operation];
}

}  // namespace

// http_ takes a copy before the parameter is moved into the queue. Members are initialized in
// declaration order, so http_ has to stay declared ahead of queue_.
ContactManager::ContactManager(IUserAccount& account, std::weak_ptr<HttpManager> http,
                               IUserTicketManager& tickets)
    : account_(account),
      http_(http),
      tickets_(tickets),
      queue_(qmxapi::MakeApiRequestQueue(std::move(http), &tickets)) {}

// Requests still pending must not reach a manager being destroyed.
ContactManager::~ContactManager() { pending_.clear(); }

void ContactManager::DoStart() { started_ = true; }

// Only the first stop after a start has an effect. Clearing drops the manager's reference to each
// request, and a later call with the same key then sends a new one.
void ContactManager::DoStop() {
    if (!started_) return;
    started_ = false;
    pending_.clear();
}

// Listeners here hear of creations requested by any caller, whereas the slot given to
// CreatePersonalContact belongs to that one request.
IContactManager::Connection ContactManager::ConnectPersonalContactCreated(
    std::function<void(std::shared_ptr<ContactDocument>)> slot) {
    return created_.connect(std::move(slot));
}

IContactManager::Connection ContactManager::ConnectPersonalContactDeleted(
    std::function<void(const std::wstring& id)> slot) {
    return deleted_.connect(std::move(slot));
}

IContactManager::Connection ContactManager::ConnectPersonalContactUpdated(
    std::function<void(std::shared_ptr<ContactDocument>)> slot) {
    return updated_.connect(std::move(slot));
}

// Read anew for each URL, so changed remote settings apply from the next request on. Without
// remote settings the result is empty.
std::wstring ContactManager::Domain() const {
    const auto settings = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    return settings ? settings->GetDomain(L"") : std::wstring();
}

std::wstring ContactManager::UserId() const {
    const auto settings = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    return settings ? settings->GetUserId(L"") : std::wstring();
}

// The api part goes in as it is, so its own slashes remain separators, while each segment is
// escaped by itself. With segments d, u and 7, personal_contacts/user becomes the configured
// address followed by /api/personal_contacts/user/d/u/7.
std::wstring ContactManager::Url(const std::wstring& api,
                                 std::initializer_list<std::wstring> segments) const {
    std::wstring url = account_.GetSettingsManager()->GetString(L"/server/address", L"");
    url += L"/api/" + api;
    for (const std::wstring& segment : segments) url += L"/" + orlisk::UrlEscape(segment, true);
    return url;
}

// An empty id yields the URL of the user's whole contact collection, which is where a new contact
// is posted.
std::wstring ContactManager::PersonalUrl(const std::wstring& id) const {
    return id.empty() ? Url(L"personal_contacts/user", {Domain(), UserId()})
                      : Url(L"personal_contacts/user", {Domain(), UserId(), id});
}

// The map mixes request types under one base, hence the cast. The result is null both for an
// unknown key and for an entry of another type.
template <typename Request>
std::shared_ptr<Request> ContactManager::FindPending(const std::wstring& key) const {
    const auto it = pending_.find(key);
    return it == pending_.end() ? nullptr : std::dynamic_pointer_cast<Request>(it->second);
}

void ContactManager::OnFinished(const std::wstring& key) { pending_.erase(key); }

// A deletion is announced by id, the other changes by document. Plain reads change nothing and so
// raise no signal.
void ContactManager::Confirm(RequestKind kind, const std::shared_ptr<ContactDocument>& document,
                             const std::wstring& contactId) {
    switch (kind) {
        case RequestKind::Create: created_(document); break;
        case RequestKind::Update: updated_(document); break;
        case RequestKind::Delete: deleted_(contactId); break;
        case RequestKind::Get: break;
    }
}

IContactManager::Connection ContactManager::GetPersonalContact(const std::wstring& id,
                                                               ContactSlot slot) {
    const std::wstring key = L"personal:" + id;
    if (auto pending = FindPending<ContactRequest>(key)) return pending->ConnectCompleted(slot);
    auto request = std::make_shared<ContactRequest>(
        *queue_,
        ContactRequest::Setup{key, id, PersonalUrl(id), &ReadContactDocument,
                              L"ContactRequest::Parse", nullptr},
        [this](const std::wstring& done) { OnFinished(done); });
    // The slot and the map entry must be in place before sending: if the request finished during
    // the send, the slot would miss the answer, and an entry added afterwards would stay and be
    // joined by later callers.
    Connection connection = request->ConnectCompleted(slot);
    pending_[key] = request;
    request->Get();
    return connection;
}

// Common path of create, update and delete. A null send stands for deletion, which takes no body;
// otherwise send picks the Post or Put to call.
IContactManager::Connection ContactManager::SendChange(
    const std::wstring& url, const std::wstring& contactId,
    void (RequestObject::*send)(const std::string&), const std::string& body, ContactSlot slot) {
    // The counter makes each key unique, so two updates of one contact both go out: after change:4
    // comes change:5.
    const std::wstring key = L"change:" + std::to_wstring(++requestCounter_);
    auto request = std::make_shared<ContactRequest>(
        *queue_,
        ContactRequest::Setup{key, contactId, url, &ReadContactDocument, L"ContactRequest::Parse",
                              [this](RequestKind kind, const auto& document,
                                     const std::wstring& id) { Confirm(kind, document, id); }},
        [this](const std::wstring& done) { OnFinished(done); });
    Connection connection = request->ConnectCompleted(slot);
    pending_[key] = request;
    if (send) {
        (request.get()->*send)(body);
    } else {
        request->Delete();
    }
    return connection;
}

IContactManager::Connection ContactManager::CreatePersonalContact(
    std::shared_ptr<ContactDocument> contact, ContactSlot slot) {
    return SendChange(PersonalUrl({}), {}, &RequestObject::Post, ContactDocumentToXml(contact),
                      std::move(slot));
}

// The contact must not be null, as its cid is read for both the URL and the confirmation.
IContactManager::Connection ContactManager::UpdatePersonalContact(
    std::shared_ptr<ContactDocument> contact, ContactSlot slot) {
    return SendChange(PersonalUrl(contact->cid), contact->cid, &RequestObject::Put,
                      ContactDocumentToXml(contact), std::move(slot));
}

IContactManager::Connection ContactManager::DeletePersonalContact(const std::wstring& id,
                                                                  ContactSlot slot) {
    return SendChange(PersonalUrl(id), id, nullptr, {}, std::move(slot));
}

// Derives the id from the contact's SIP URI as user@host: user u at host h gives u@h. With no
// contact or no presentity nothing is sent, the slot is not called and the connection returned is
// empty.
IContactManager::Connection ContactManager::DeletePersonalContact(
    const std::shared_ptr<Contact>& contact, ContactSlot slot) {
    const auto presentity = contact ? contact->GetPresentity() : nullptr;
    if (!presentity) return {};
    const sip::Uri uri = presentity->GetUri();
    return DeletePersonalContact(
        orlisk::ToWideString(uri.user()) + L"@" + orlisk::ToWideString(uri.host()),
        std::move(slot));
}

// Works like GetPersonalContact, but the URL carries no user id, and the separate key prefix keeps
// the two lookups of one id from colliding.
IContactManager::Connection ContactManager::GetServerContact(const std::wstring& id,
                                                             ServerContactSlot slot) {
    const std::wstring key = L"server:" + id;
    if (auto pending = FindPending<ServerContactRequest>(key)) {
        return pending->ConnectCompleted(slot);
    }
    auto request = std::make_shared<ServerContactRequest>(
        *queue_,
        ServerContactRequest::Setup{key, id, Url(L"contacts/info", {Domain(), id}),
                                    &ReadServerContactDocument, L"ServerContactRequest::Parse",
                                    nullptr},
        [this](const std::wstring& done) { OnFinished(done); });
    Connection connection = request->ConnectCompleted(slot);
    pending_[key] = request;
    request->Get();
    return connection;
}

// The request is not entered in pending_, so callers are not joined to it and DoStop does not drop
// it.
std::shared_ptr<IContactStatusRequest> ContactManager::CreateContactStatusRequest(
    const std::wstring& id) {
    return std::make_shared<ContactStatusRequest>(
        queue_, id, Url(L"contacts/update", {Domain(), UserId(), id}));
}

// These requests use the HTTP manager directly instead of queue_, so the ticket is added here. An
// empty id or an HTTP manager already gone gives an empty connection and sends nothing.
IContactManager::Connection ContactManager::Buddy(BuddyOperation operation, const std::wstring& id,
                                                  DocumentSlot slot) {
    if (id.empty()) return {};
    const std::wstring key = BuddyPrefix(static_cast<int>(operation)) + id;
    if (auto pending = FindPending<FavoriteRequest>(key)) return pending->ConnectCompleted(slot);
    const auto http = http_.lock();
    if (!http) return {};
    std::wstring url = Url(L"buddy_list", {Domain(), UserId(), id});
    // The ticket goes only into URLs that the ticket manager recognizes as its destinations. It is
    // escaped because it becomes a query parameter value.
    if (tickets_.IsTicketDestination(url)) {
        orlisk::UrlQuery query(url);
        query.AddParameter(L"t", orlisk::UrlEscape(tickets_.GetTicket(api::kArea), true));
        url = query.ToString();
    }
    auto request = std::make_shared<FavoriteRequest>(
        *http, url, key, [this](const std::wstring& done) { OnFinished(done); });
    Connection connection = request->ConnectCompleted(slot);
    pending_[key] = request;
    // The three operations share one URL and differ only in the HTTP method.
    switch (operation) {
        case BuddyOperation::Add: request->Post({}); break;
        case BuddyOperation::Remove: request->Delete(); break;
        case BuddyOperation::IsIn: request->Get(); break;
    }
    return connection;
}

IContactManager::Connection ContactManager::AddToBuddylist(const std::wstring& id,
                                                           DocumentSlot slot) {
    return Buddy(BuddyOperation::Add, id, std::move(slot));
}

IContactManager::Connection ContactManager::RemoveFromBuddylist(const std::wstring& id,
                                                                DocumentSlot slot) {
    return Buddy(BuddyOperation::Remove, id, std::move(slot));
}

IContactManager::Connection ContactManager::IsInBuddylist(const std::wstring& id,
                                                          DocumentSlot slot) {
    return Buddy(BuddyOperation::IsIn, id, std::move(slot));
}

}  // namespace mdl::contact
