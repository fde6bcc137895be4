/*
 * Keeps the list of call routing targets and the current target in step with the server, and sends
 * a new choice of current target. Each fetch builds an address, starts its own exchange on the
 * shared queue and hands the reply body to an apply method, which parses it, compares it with the
 * held state, stores it and then signals the change. Setting the current target touches no held
 * state, so a caller has to fetch again to see it. The parsers turn a ptree exception into an
 * empty result, which the apply methods report as false.
 */
#include "engine/presence/callroutingmanager.h"

#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "engine/presence/outboundcallroutingentry.h"
#include "engine/presence/resturl.h"
#include "engine/rest/apirequestqueue.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace mdl::callrouting {

namespace {

namespace ptree = boost::property_tree;

orlisk::LogChannel g_channel(L"presence");

constexpr const wchar_t* kJson = L"application/json; charset=utf-8";

// Throws a ptree_error when the member is missing; the parsers rely on this to reject an
// incomplete reply.
std::wstring Text(const ptree::ptree& tree, const char* name) {
    return orlisk::Utf8ToWideString(tree.get<std::string>(name));
}

// Malformed JSON throws json_parser_error, which derives from ptree_error, so the parsers need one
// handler for both bad syntax and missing members.
ptree::ptree ReadJson(const std::string& utf8Json) {
    std::istringstream in(utf8Json);
    ptree::ptree tree;
    ptree::read_json(in, tree);
    return tree;
}

void LogFailure(const char* reader, const std::exception& e, const std::string& body) {
    ORLISK_LOG(g_channel, orlisk::sev::error)
        << L"CallRoutingManager::" << reader << L"(, Got JSONException: " << e.what()
        << L"\nWhen parsing:\n"
        << body;
}

}  // namespace

CallRoutingManager::CallRoutingManager(std::weak_ptr<IHttpManager> http,
                                       const IUserTicketManager& tickets)
    : tickets_(tickets), queue_(qmxapi::MakeApiRequestQueue(std::move(http))) {}

CallRoutingManager::~CallRoutingManager() = default;

ICallRoutingManager::Connection CallRoutingManager::ConnectCallRoutingTargetsStatus(
    StatusSlot slot) {
    return targets_.ConnectStatus(std::move(slot));
}

ICallRoutingManager::Connection CallRoutingManager::ConnectCallRoutingTargetsChanged(
    std::function<void(const Entries&)> slot) {
    // The scoped connection disconnects when the last copy of the returned pointer goes, so a
    // caller that drops the result gets no signals.
    return std::make_shared<boost::signals2::scoped_connection>(
        targetsChanged_.connect(std::move(slot)));
}

ICallRoutingManager::Connection CallRoutingManager::ConnectCurrentCallRoutingStatus(
    StatusSlot slot) {
    return current_.ConnectStatus(std::move(slot));
}

ICallRoutingManager::Connection CallRoutingManager::ConnectCurrentCallRoutingChanged(
    std::function<void(const EntryPtr&)> slot) {
    return std::make_shared<boost::signals2::scoped_connection>(
        currentChanged_.connect(std::move(slot)));
}

ICallRoutingManager::Connection CallRoutingManager::ConnectSetCurrentCallRoutingStatus(
    StatusSlot slot) {
    return set_.ConnectStatus(std::move(slot));
}

std::wstring CallRoutingManager::Url(const std::wstring& server, const std::wstring& domain,
                                     const std::wstring& userId, const std::wstring& ticket,
                                     bool status) const {
    // The status suffix belongs to the path, so it has to be added before WithTicket extends the
    // address. Domain d and user u give a path ending in user/line/d/u, or user/line/d/u/status
    // when `status` is set.
    const std::wstring line = request::RestUrl(server, L"user/line", {domain, userId});
    return request::WithTicket(status ? line + L"/status" : line, ticket, tickets_);
}

void CallRoutingManager::FetchCallRoutingTargets(const std::wstring& server,
                                                 const std::wstring& domain,
                                                 const std::wstring& userId,
                                                 const std::wstring& ticket) {
    // The handler's result tells the exchange whether the reply could be read; it captures `this`,
    // so it must not run after the manager is gone.
    targets_.Start(*queue_, Url(server, domain, userId, ticket, false), kJson,
                   &qmxapi::IApiRequest::Get, L"", {},
                   [this](const std::string& body) { return ApplyTargets(body); });
}

void CallRoutingManager::FetchCurrentCallRouting(const std::wstring& server,
                                                 const std::wstring& domain,
                                                 const std::wstring& userId,
                                                 const std::wstring& ticket) {
    current_.Start(*queue_, Url(server, domain, userId, ticket, true), kJson,
                   &qmxapi::IApiRequest::Get, L"", {},
                   [this](const std::string& body) { return ApplyCurrent(body); });
}

void CallRoutingManager::SetCurrentCallRouting(const std::wstring& server,
                                               const std::wstring& domain,
                                               const std::wstring& userId,
                                               const std::wstring& ticket, const EntryPtr& entry) {
    // `entry` is dereferenced unchecked and must not be null. The concrete copy is what provides
    // ToJson.
    const OutboundCallRoutingEntry copy(*entry);
    // The answer's body is not read: the current target changes with its next fetch.
    set_.Start(*queue_, Url(server, domain, userId, ticket, true), kJson, &qmxapi::IApiRequest::Put,
               kJson, copy.ToJson(), [](const std::string&) { return true; });
}

bool CallRoutingManager::ApplyTargets(const std::string& body) {
    auto entries = ParseCallRoutingTargetsJSON(body);
    if (!entries) return false;
    // Fresh entries are new objects: any non-empty list counts as changed.
    if (*entries != targetList_) {
        // The list is stored before the signal, so a slot that calls GetCallRoutingTargets already
        // sees the new one. An empty reply while the held list is empty compares equal and signals
        // nothing.
        targetList_ = std::move(*entries);
        targetsChanged_(targetList_);
    }
    return true;
}

bool CallRoutingManager::ApplyCurrent(const std::string& body) {
    const EntryPtr entry = ParseCurrentCallRoutingJSON(body);
    if (!entry) return false;
    // Unlike the target list, the current entry is compared by value, so fetching the same target
    // twice signals once. Before the first reply the held pointer is null, the cast yields null
    // and the entry counts as changed. The static_cast below holds because the parser creates no
    // other type.
    const auto* held = dynamic_cast<const OutboundCallRoutingEntry*>(currentEntry_.get());
    if (held && *held == static_cast<const OutboundCallRoutingEntry&>(*entry)) return true;
    currentEntry_ = entry;
    currentChanged_(currentEntry_);
    return true;
}

// Reads all or nothing: if the second of three elements lacks its number, the exception discards
// the first as well and the result is nullopt.
std::optional<ICallRoutingManager::Entries> CallRoutingManager::ParseCallRoutingTargetsJSON(
    const std::string& utf8Json) {
    try {
        const ptree::ptree tree = ReadJson(utf8Json);
        Entries entries;
        // A JSON array becomes children with empty keys, so `key` is of no use here. A missing
        // "line" throws, while an empty array gives an empty list, which is a valid result.
        for (const auto& [key, element] : tree.get_child("line")) {
            auto entry = std::make_shared<OutboundCallRoutingEntry>();
            entry->SetGroupId(Text(element, "groupId"));
            entry->SetTypeFromText(Text(element, "type"));
            entry->SetNumber(Text(element, "number"));
            // The member must be present even if empty; an empty name is not set, leaving the
            // entry's own default.
            if (const std::wstring name = Text(element, "name"); !name.empty())
                entry->SetName(name);
            // Text that does not convert to a boolean, such as "yes", throws and rejects the whole
            // reply.
            entry->SetActive(element.get<bool>("active"));
            entries.push_back(std::move(entry));
        }
        return entries;
    } catch (const ptree::ptree_error& e) {
        LogFailure("ParseCallRoutingTargetsJSON", e, utf8Json);
    }
    return std::nullopt;
}

ICallRoutingManager::EntryPtr CallRoutingManager::ParseCurrentCallRoutingJSON(
    const std::string& utf8Json) {
    try {
        const ptree::ptree tree = ReadJson(utf8Json);
        auto entry = std::make_shared<OutboundCallRoutingEntry>();
        // Here an empty name is set as it stands, unlike in the target list.
        entry->SetName(Text(tree, "name"));
        entry->SetNumber(Text(tree, "number"));
        entry->SetTypeFromText(Text(tree, "type"));
        entry->SetGroupId(Text(tree, "groupId"));
        // No "active" member is read from this reply, so the flag is set by hand; it also takes
        // part in what callers see of the entry.
        entry->SetActive(true);
        return entry;
    } catch (const ptree::ptree_error& e) {
        LogFailure("ParseCurrentCallRoutingJSON", e, utf8Json);
    }
    return nullptr;
}

std::shared_ptr<CallRoutingManager> CreateCallRoutingManager(std::weak_ptr<IHttpManager> http,
                                                             const IUserTicketManager& tickets) {
    return std::make_shared<CallRoutingManager>(std::move(http), tickets);
}

}  // namespace mdl::callrouting
