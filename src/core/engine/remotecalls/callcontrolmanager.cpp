/*
 * Sends call-control commands to a REST server and turns the replies into stored data and signals.
 * The public operations differ in path, query, verb and body; they build their address with
 * BuildUrl and hand it to Send, which keeps one request and one status per operation. The reply
 * comes back through OnCompleted: on success ReadReply updates the stored devices, call details or
 * parked calls, on failure an error body is parsed, and Finish then reports the outcome. Data
 * signals therefore run before the Finished status of the same reply.
 */
#include "engine/remotecalls/callcontrolmanager.h"

#include <algorithm>
#include <cwctype>

#include "engine/http/ihttprequest.h"
#include "engine/http/urlmasking.h"
#include "engine/rest/apirequestqueue.h"
#include "engine/rest/iapirequest.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/urlescape.h"

namespace mdl::callcontrol {
namespace {

orlisk::LogChannel g_channel(L"engine");

// Serves both as the Accept header of each request and as the content type of a body.
const std::wstring kJson = L"application/json; charset=utf-8";

}  // namespace

CallControlManager::CallControlManager(std::weak_ptr<IHttpManager> httpManager)
    : queue_(qmxapi::MakeApiRequestQueue(std::move(httpManager))) {}

CallControlManager::~CallControlManager() = default;

// Lower-casing lets the stored type match the exact names in SupportsCallControl: "Mobile_VoIP" is
// kept as "mobile_voip" and is accepted by MakeCall.
void CallControlManager::SetSelectedDeviceType(const std::wstring& deviceType) {
    selectedDeviceType_ = deviceType;
    std::transform(selectedDeviceType_.begin(), selectedDeviceType_.end(),
                   selectedDeviceType_.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
}

// The comparison is case-sensitive and does not fold its argument, so "Desktop" gives false. The
// initial "none" is not in the list, so MakeCall sends nothing until a device type has been set.
bool CallControlManager::SupportsCallControl(const std::wstring& deviceType) const {
    for (const wchar_t* supported :
         {L"desktop", L"mobile", L"soft", L"mobile_voip", L"external_pbx"}) {
        if (deviceType == supported) return true;
    }
    return false;
}

// The enum value is the array index. Operation has ten values, 0 to 9, matching kOperations;
// adding one means raising that constant too, or the index runs past the array.
RequestStatus CallControlManager::GetStatus(Operation operation) const {
    return kinds_[static_cast<std::size_t>(operation)].status;
}

// Connecting does not replay the current status: the slot hears later changes only, so a caller
// that needs the present value asks GetStatus.
boost::signals2::connection CallControlManager::ConnectStatus(Operation operation,
                                                              StatusSlot slot) {
    return KindOf(operation).changed.connect(std::move(slot));
}

boost::signals2::connection CallControlManager::ConnectGetRegisteredDevicesStatus(StatusSlot slot) {
    return ConnectStatus(Operation::RegisteredDevices, std::move(slot));
}

// As with the two connects below, the slot runs only when a reply differs from what is stored, and
// data received before connecting is not delivered to it.
boost::signals2::connection CallControlManager::ConnectRegisteredDevicesChanged(
    std::function<void(Devices)> slot) {
    return devicesChanged_.connect(std::move(slot));
}

boost::signals2::connection CallControlManager::ConnectCallDetailsUpdated(
    std::function<void(CallDetails)> slot) {
    return callDetailsUpdated_.connect(std::move(slot));
}

boost::signals2::connection CallControlManager::ConnectParkedCallsChanged(
    std::function<void(ParkedCalls)> slot) {
    return parkedCallsChanged_.connect(std::move(slot));
}

// Scans all stored calls, since they are not indexed by user, and returns copies that later
// replies do not alter. The result is empty when none match. It reflects the last GetParkedCalls
// reply that was read and sends no request itself.
std::vector<CallControlManager::ParkedCalls::value_type> CallControlManager::GetParkedCallsOfUser(
    const std::wstring& userName) const {
    std::vector<ParkedCalls::value_type> calls;
    for (const auto& call : parkedCalls_) {
        if (call.second.first == userName) calls.push_back(call);
    }
    return calls;
}

// The base is used as given, and the fixed path brings its own leading slash. For base B, domain
// d, user 7, path {hold, 12} and query t=x the result is B/api/call/remote/d/7/hold/12?t=x.
std::wstring CallControlManager::BuildUrl(
    const std::wstring& base, const std::wstring& domain, const std::wstring& userId,
    const std::vector<std::wstring>& path,
    const std::vector<std::pair<std::wstring, std::wstring>>& query) {
    std::wstring url = base + L"/api/call/remote/" + orlisk::UrlEscape(domain, true) + L"/" +
                       orlisk::UrlEscape(userId, true);
    // Segments are escaped one at a time, before joining, so that the slashes between them stay
    // separators.
    for (const std::wstring& segment : path) url += L"/" + orlisk::UrlEscape(segment, true);
    // The first pair is introduced by '?' and later ones by '&', as in ?destination=5&t=x; an
    // empty query adds neither. Names are not escaped, so callers must pass plain ones.
    char separator = '?';
    for (const auto& [name, value] : query) {
        url += static_cast<wchar_t>(separator) + name + L"=" + orlisk::UrlEscape(value, true);
        separator = '&';
    }
    return url;
}

void CallControlManager::GetRegisteredDevices(const std::wstring& base, const std::wstring& domain,
                                              const std::wstring& userId,
                                              const std::wstring& ticket) {
    Send(Operation::RegisteredDevices, BuildUrl(base, domain, userId, {L"list"}, {{L"t", ticket}}),
         Verb::Get, nullptr);
}

void CallControlManager::MakeCall(const std::wstring& base, const std::wstring& domain,
                                  const std::wstring& userId, const std::wstring& ticket,
                                  const std::wstring& destination,
                                  const std::map<std::wstring, bool>& parameters) {
    const std::wstring device = GetSelectedDeviceType();
    // Returning here leaves the MakeCall status as it was and signals nothing, so a caller waiting
    // for Finished gets no answer for a refused device type.
    if (!SupportsCallControl(device)) {
        ORLISK_LOG(g_channel, orlisk::sev::error)
            << L"CallControlManager::MakeCall: the selected device type " << device
            << L" cannot be controlled; no call is placed";
        return;
    }
    const std::string body = CallControlReplies::BuildMakeCallBody(parameters);
    // The body is passed as a pointer to a local string; that works because Send hands it to the
    // request before returning.
    Send(Operation::MakeCall,
         BuildUrl(base, domain, userId, {device, L"call"},
                  {{L"t", ticket}, {L"destination", destination}}),
         Verb::Post, &body);
}

void CallControlManager::Hangup(const std::wstring& base, const std::wstring& domain,
                                const std::wstring& userId, const std::wstring& ticket,
                                const std::wstring& callId) {
    Send(Operation::Hangup, BuildUrl(base, domain, userId, {L"hangup", callId}, {{L"t", ticket}}),
         Verb::Post, nullptr);
}

void CallControlManager::Park(const std::wstring& base, const std::wstring& domain,
                              const std::wstring& userId, const std::wstring& ticket,
                              const std::wstring& callId) {
    Send(Operation::Park, BuildUrl(base, domain, userId, {L"park", callId}, {{L"t", ticket}}),
         Verb::Post, nullptr);
}

// Uses the device passed in, not the selected one, and puts its type into the path without
// lower-casing it or checking it against SupportsCallControl. A successful reply updates the same
// call details as MakeCall.
void CallControlManager::ResumePark(const std::wstring& base, const std::wstring& domain,
                                    const std::wstring& userId, const std::wstring& ticket,
                                    const RegisteredDevice& device, const std::wstring& callId) {
    Send(Operation::ResumePark,
         BuildUrl(base, domain, userId, {L"resume", L"park", device.deviceType, callId},
                  {{L"t", ticket}}),
         Verb::Post, nullptr);
}

void CallControlManager::GetParkedCalls(const std::wstring& base, const std::wstring& domain,
                                        const std::wstring& userId, const std::wstring& ticket) {
    Send(Operation::ParkedCalls, BuildUrl(base, domain, userId, {L"park"}, {{L"t", ticket}}),
         Verb::Get, nullptr);
}

// The destination travels as a query value, so the POST has no body.
void CallControlManager::Transfer(const std::wstring& base, const std::wstring& domain,
                                  const std::wstring& userId, const std::wstring& ticket,
                                  const std::wstring& callId, const std::wstring& destination) {
    Send(Operation::Transfer,
         BuildUrl(base, domain, userId, {L"transfer", callId},
                  {{L"destination", destination}, {L"t", ticket}}),
         Verb::Post, nullptr);
}

// The path needs both the type and the id of the target device, because the type alone would not
// tell two devices of the same type apart.
void CallControlManager::Move(const std::wstring& base, const std::wstring& domain,
                              const std::wstring& userId, const std::wstring& ticket,
                              const std::wstring& callId, const RegisteredDevice& device) {
    Send(Operation::Move,
         BuildUrl(base, domain, userId, {L"move", device.deviceType, device.id, callId},
                  {{L"t", ticket}}),
         Verb::Post, nullptr);
}

void CallControlManager::Hold(const std::wstring& base, const std::wstring& domain,
                              const std::wstring& userId, const std::wstring& ticket,
                              const std::wstring& callId) {
    Send(Operation::Hold, BuildUrl(base, domain, userId, {L"hold", callId}, {{L"t", ticket}}),
         Verb::Post, nullptr);
}

void CallControlManager::ResumeHold(const std::wstring& base, const std::wstring& domain,
                                    const std::wstring& userId, const std::wstring& ticket,
                                    const std::wstring& callId) {
    Send(Operation::ResumeHold,
         BuildUrl(base, domain, userId, {L"resume", L"hold", callId}, {{L"t", ticket}}), Verb::Post,
         nullptr);
}

void CallControlManager::Send(Operation operation, const std::wstring& url, Verb verb,
                              const std::string* body) {
    // The query carries the ticket, so the URL is masked before it goes to the log.
    ORLISK_LOG(g_channel, orlisk::sev::debug)
        << L"CallControlManager::Send: " << orlisk::Utf8ToWideString(MaskUrlSecrets(url));
    Kind& kind = KindOf(operation);
    // Replacing the request drops one still pending: its reply is never handled.
    kind.request = queue_->CreateRequest(url);
    // The handler captures the operation, not the request, so the request does not hold a
    // reference to itself. It also captures this, so the manager has to be alive when a reply
    // arrives.
    kind.request->ConnectOnCompleted([this, operation](std::shared_ptr<qmxapi::IApiRequest>&,
                                                       long status, long transferCode,
                                                       std::shared_ptr<IHttpRequest> http) {
        OnCompleted(operation, status, transferCode, http);
    });
    kind.request->AddHeader(L"Accept", kJson);
    if (body != nullptr) kind.request->SetBody(kJson, *body);
    // Pending goes first: a request that cannot be sent finishes inside the call below.
    kind.status = RequestStatus::Pending;
    kind.changed(kind.status, OperationResult{});
    // The local reference keeps the request alive through the call: it may complete inside Get or
    // Post, and a status slot that then starts another request of this kind replaces kind.request.
    std::shared_ptr<qmxapi::IApiRequest> request = kind.request;
    verb == Verb::Get ? request->Get() : request->Post();
}

void CallControlManager::OnCompleted(Operation operation, long status, long transferCode,
                                     const std::shared_ptr<IHttpRequest>& http) {
    // The HTTP object can be null, which is treated as an empty body.
    const std::string body = http ? http->GetResponseBody() : std::string();
    OperationResult result;
    // Both conditions must hold: status 204 with transfer code 0 is success, while 302, or 200
    // with a non-zero transfer code, is a failure. A failure without a body reports just its two
    // codes.
    if (transferCode == 0 && status >= 200 && status < 300) {
        ReadReply(operation, body);
    } else if (!body.empty()) {
        CallControlReplies::ParseErrorResponse(body, result);
    }
    // Written after the error body is parsed, so the codes of the actual transfer win over
    // anything the parser put in these fields.
    result.transferCode = static_cast<std::int32_t>(transferCode);
    result.httpStatus = static_cast<std::int32_t>(status);
    Finish(operation, result);
}

void CallControlManager::ReadReply(Operation operation, const std::string& body) {
    switch (operation) {
        case Operation::RegisteredDevices:
            // Only a real change is signalled: fetching the same list twice notifies once. The new
            // value is stored before the signal, so a slot that calls GetRegisteredDeviceList
            // already sees it. The other cases follow the same pattern.
            if (auto devices = CallControlReplies::ParseRegisteredDevices(body);
                devices != devices_) {
                devices_ = std::move(devices);
                devicesChanged_(devices_);
            }
            break;
        // Both operations yield a call and share one stored value, so GetCtiCallId gives the call
        // of whichever reply was read last.
        case Operation::MakeCall:
        case Operation::ResumePark:
            if (auto details = CallControlReplies::ParseCallDetails(body);
                details != callDetails_) {
                callDetails_ = std::move(details);
                callDetailsUpdated_(callDetails_);
            }
            break;
        case Operation::ParkedCalls:
            if (auto calls = CallControlReplies::ParseParkedCalls(body); calls != parkedCalls_) {
                parkedCalls_ = std::move(calls);
                parkedCallsChanged_(parkedCalls_);
            }
            break;
        // The other six operations keep nothing from a successful reply; their outcome shows only
        // in the status signal.
        default: break;
    }
}

// Runs for success and failure alike, so Finished alone does not mean the operation worked; slots
// must look at the result. The status is set before the signal, so GetStatus agrees with it inside
// a slot, and it stays Finished until the next Send of this kind.
void CallControlManager::Finish(Operation operation, const OperationResult& result) {
    Kind& kind = KindOf(operation);
    kind.status = RequestStatus::Finished;
    kind.changed(kind.status, result);
}

}  // namespace mdl::callcontrol
