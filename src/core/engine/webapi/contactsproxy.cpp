#include "engine/webapi/contactsproxy.h"

#include <json/json.h>

#include <memory>
#include <utility>

#include "engine/account/useraccount.h"
#include "engine/contacts/listcontact.h"
#include "engine/contacts/remotelistcontact.h"
#include "engine/core/activityinfo.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/useraccountevent.h"
#include "orliskutils/textconversion.h"
#include "platform/ieventloop.h"
#include "sip_manager/ua/dialogs.h"
#include "sip_manager/ua/presentity.h"

namespace mdl {

namespace {

using Activities = std::vector<ActivityInfo>;

Json::Value Text(const std::wstring& text) { return Json::Value(orlisk::ToNarrowString(text)); }

const ActivityInfo* FindActivity(const Activities& activities, const std::wstring& id) {
    for (const ActivityInfo& activity : activities)
        if (activity.id == id) return &activity;
    return nullptr;
}

Json::Value PresenceValue(const Presentity& presentity, const Activities& activities) {
    Json::Value presence(Json::objectValue);
    const std::wstring id = presentity.GetActivity();
    const std::wstring until = presentity.GetUntil();
    const ActivityInfo* known = id.empty() ? nullptr : FindActivity(activities, id);
    Json::Value& activity = presence["activity"];
    activity["id"] = Text(id);
    activity["expiration"] = until.empty() ? Json::Value("never") : Text(until);
    if (known) activity["name"] = Text(known->name);
    presence["note"] = Text(presentity.GetNote());
    presence["role"] = Text(presentity.GetRole());
    presence["idle"] = presentity.IsIdle();
    if (id.empty())
        presence["available"] = 1;
    else if (known)
        presence["available"] = known->availability;
    Json::Value capabilities(Json::arrayValue);
    // The spelling is what pages have always matched on.
    if (presentity.SupportsMessaging()) capabilities.append("MESSASGE");
    if (presentity.SupportsSms()) capabilities.append("SMS");
    if (presentity.SupportsIntercom()) capabilities.append("INTERCOM");
    if (!capabilities.empty()) presence["capabilities"]["capability"] = capabilities;
    const bool collaboration = presentity.IsCollaborationCapable();
    presence["collaboration"]["enabled"] = collaboration ? "true" : "false";
    if (collaboration)
        presence["collaboration"]["capability"] = Text(presentity.GetCollaborationCapability());
    return presence;
}

Json::Value ContactValue(ListContact* contact, const Activities& activities) {
    if (contact == nullptr) return Json::Value();
    Json::Value value(Json::objectValue);
    const RemoteId& identity = contact->GetRemoteId();
    value["@id"] = Text(identity.GetAddress());
    value["displayName"] = Text(contact->GetDisplayName());
    value["preferredNumber"] = Text(identity.GetNumberOrAddress());
    const auto dialogs = contact->GetDialogs().lock();
    value["incall"] = dialogs != nullptr && !dialogs->GetDialogs().empty();
    if (const auto presentity = contact->GetPresentity()) {
        value["presence"] = PresenceValue(*presentity, activities);
        value["vcard"] = Text(presentity->GetCard());
        value["inlist"] = presentity->IsInList();
        value["addable"] = presentity->IsAddable();
        value["editable"] = presentity->IsEditable();
        value["removable"] = presentity->IsRemovable();
    }
    return value;
}

// Three-space indentation, members by name, a line break at the end.
std::string Write(const Json::Value& document) { return Json::StyledWriter().write(document); }

Activities ProvisionedActivities(UserAccount& account) {
    IRemoteSettingsManager* manager = account.GetRemoteSettingsManager();
    const auto settings = manager ? manager->GetRemoteSettings() : nullptr;
    return settings ? settings->GetActivities() : Activities();
}

std::string WriteDocument(const ContactsProxy::Contacts& contacts, const Activities& activities,
                          const std::wstring& query, const std::wstring& eventType) {
    Json::Value document(Json::objectValue);
    Json::Value& envelope = document["contacts"];
    envelope = Json::Value(Json::objectValue);
    Json::Value list;  // null without contacts
    for (const auto& contact : contacts) list.append(ContactValue(contact.get(), activities));
    envelope["contact"] = list;
    if (!query.empty()) envelope["query"] = Text(query);
    if (!eventType.empty()) document["eventType"] = Text(eventType);
    return Write(document);
}

}  // namespace

struct ContactsProxy::Watch {
    std::weak_ptr<RemoteListContact> contact;
    std::vector<boost::signals2::scoped_connection> connections;
};

ContactsProxy::ContactsProxy(std::weak_ptr<UserAccount> account, ListGetter list, bool follow)
    : account_(std::move(account)), list_(list) {
    if (follow) listChanged_ = ConnectListChanged([this] { OnListChanged(); });
}

IContactListManager::Connection ContactsProxy::ConnectSearchAnswered(
    const std::function<void()>& slot) const {
    IContactListManager* list = List();
    return list == nullptr ? nullptr : list->ConnectSearchAnswered(slot);
}

IContactListManager::Connection ContactsProxy::ConnectListChanged(
    const std::function<void()>& slot) const {
    IContactListManager* list = List();
    if (list == nullptr) return nullptr;
    auto changed =
        list->ConnectRemoteContactsChanged([slot](const Contacts&, const Contacts&) { slot(); });
    auto cleared = list->ConnectRemoteContactsCleared([slot](long) { slot(); });
    // One handle for both: the caller drops them together.
    return IContactListManager::Connection(
        changed.get(), [changed, cleared](boost::signals2::scoped_connection*) {});
}

ContactsProxy::~ContactsProxy() = default;

IContactListManager* ContactsProxy::List() const {
    const auto account = account_.lock();
    return account ? ((*account).*list_)() : nullptr;
}

ContactsProxy::Contacts ContactsProxy::GetContacts() const {
    IContactListManager* list = List();
    return list ? list->GetRemoteContacts() : Contacts();
}

std::wstring ContactsProxy::GetSearchText() const {
    IContactListManager* list = List();
    return list ? list->GetSearchText() : std::wstring();
}

bool ContactsProxy::IsRegistered() const {
    const auto account = account_.lock();
    return account && account->IsSignedIn();
}

std::string ContactsProxy::GetContactsJson() const {
    return BuildContactsJson(GetContacts(), {}, {});
}

std::string ContactsProxy::BuildContactsJson(const Contacts& contacts, const std::wstring& query,
                                             const std::wstring& eventType) const {
    const auto account = account_.lock();
    return WriteDocument(contacts, account ? ProvisionedActivities(*account) : Activities(), query,
                         eventType);
}

void ContactsProxy::Search(const std::wstring& query) {
    if (!IsRegistered()) return;
    if (IContactListManager* list = List()) list->Search(query);
}

boost::signals2::connection ContactsProxy::ConnectJson(JsonSlot slot,
                                                       std::function<bool()> wanted) {
    wanted_ = std::move(wanted);
    return json_.connect(std::move(slot));
}

std::vector<boost::signals2::scoped_connection> ContactsProxy::FollowContact(
    ListContact& contact, const std::function<void()>& changed) {
    std::vector<boost::signals2::scoped_connection> connections;
    connections.emplace_back(contact.ConnectChanged(changed));
    connections.emplace_back(contact.ConnectDialogsChanged(changed));
    if (const auto presentity = contact.GetPresentity())
        connections.emplace_back(presentity->ConnectDocumentChanged(changed));
    return connections;
}

void ContactsProxy::OnListChanged() {
    watches_.clear();
    for (const auto& contact : GetContacts()) {
        auto watch = std::make_unique<Watch>();
        watch->contact = contact;
        watch->connections = FollowContact(*contact, [this] { ScheduleEmit(); });
        watches_.push_back(std::move(watch));
    }
    ScheduleEmit();
}

bool ContactsProxy::Wanted() const { return !json_.empty() && (!wanted_ || wanted_()); }

void ContactsProxy::ScheduleEmit() {
    if (emitScheduled_ || !Wanted()) return;
    emitScheduled_ = true;
    orlisk::IEventLoop::CurrentFor("ContactsProxy").Post([this, alive = std::weak_ptr(alive_)] {
        if (alive.expired()) return;
        emitScheduled_ = false;
        EmitAll();
    });
}

void ContactsProxy::EmitAll() {
    if (!Wanted()) return;
    Contacts contacts;
    for (const auto& watch : watches_) contacts.push_back(watch->contact.lock());
    json_(BuildContactsJson(contacts, {}, {}));
}

}  // namespace mdl
