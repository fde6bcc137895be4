#include "callcontrolservice.h"

#include <algorithm>
#include <sstream>

#include "json.h"

namespace labserver {

namespace {

const std::vector<std::string> kControlledTypes = {"desktop", "mobile", "soft", "mobile_voip",
                                                   "external_pbx"};

HttpResponse Json(int status, const std::string& body) {
    return HttpResponse::Text(status, body, "application/json; charset=utf-8");
}

HttpResponse Refused(int status, const std::string& field, const std::string& code,
                     const std::string& description) {
    return Json(status, "{\"validationResult\":{\"field\":{\"fieldName\":" + JsonQuote(field) +
                            ",\"code\":" + JsonQuote(code) + ",\"description\":" +
                            JsonQuote(description) + ",\"name\":\"validation\"}}}");
}

std::vector<std::string> Segments(const std::string& path) {
    std::vector<std::string> segments;
    std::istringstream in(path);
    for (std::string segment; std::getline(in, segment, '/');)
        segments.push_back(PercentDecode(segment));
    return segments;
}

bool Controlled(const std::string& type) {
    for (const std::string& known : kControlledTypes) {
        if (type == known) return true;
    }
    return false;
}

}  // namespace

void CallControlService::AddRoutes(Router& router) {
    for (const char* method : {"GET", "POST"}) {
        router.Add(method, "/api/call/remote/([^/]+)/([^/]+)/(.+)",
                   [this](const HttpRequest& request, const std::smatch& match) {
                       return Serve(request, match);
                   });
    }
}

HttpResponse CallControlService::Serve(const HttpRequest& request, const std::smatch& match) {
    const std::string ticket = request.QueryValue("t");
    if (!tickets_.IsValid(ticket, "CALLS") && !tickets_.IsValid(ticket, "INTERNAL_CALL_CONTROL"))
        return Refused(403, "t", "INVALID_TICKET", "the ticket is not valid for call control");
    const SeedUser* user = seed_.FindUser(PercentDecode(match[2]));
    if (PercentDecode(match[1]) != seed_.domain || user == nullptr)
        return Refused(404, "userId", "UNKNOWN_USER", "no such user");
    std::lock_guard lock(mutex_);
    return Act(*user, request.method, Segments(match[3]), request);
}

HttpResponse CallControlService::Act(const SeedUser& user, const std::string& method,
                                     const std::vector<std::string>& path,
                                     const HttpRequest& request) {
    // The path is the words given, then the call id.
    const auto is = [&path](std::vector<std::string> words) {
        return path.size() == words.size() + 1 &&
               std::equal(words.begin(), words.end(), path.begin());
    };
    if (method == "GET" && path == std::vector<std::string>{"list"}) {
        std::string body = "{\"devices\":{\"device\":[";
        for (std::size_t i = 0; i < user.devices.size(); ++i) {
            const auto& d = user.devices[i];
            body += (i ? "," : "") + std::string("{\"id\":") + JsonQuote(d.id) +
                    ",\"deviceType\":" + JsonQuote(d.deviceType) +
                    ",\"subType\":" + JsonQuote(d.subType) + "}";
        }
        return Json(200, body + "]}}");
    }
    if (method == "GET" && path == std::vector<std::string>{"park"}) {
        std::string body = "{\"calls\":{\"call\":[";
        bool first = true;
        for (const auto& [id, call] : calls_) {
            if (!call.parked || call.userId != user.userId) continue;
            body += (first ? "" : ",") + std::string("{\"parkId\":") + JsonQuote(id) +
                    ",\"username\":" + JsonQuote(user.userId) + ",\"timestamp\":\"0\"}";
            first = false;
        }
        return Json(200, body + "]}}");
    }
    if (method != "POST") return Refused(405, "method", "NOT_ALLOWED", "use POST");
    if (path.size() == 2 && path[1] == "call")
        return NewCall(user, path[0], request.QueryValue("destination"));
    const std::string& id = path.back();
    Call* call = Find(user, id);
    if (call == nullptr) return Refused(404, "callId", "UNKNOWN_CALL", "no such call: " + id);
    if (is({"hangup"}) || is({"park"}) || is({"hold"}) || is({"transfer"})) {
        if (path[0] == "hangup") calls_.erase(id);
        if (path[0] == "park") call->parked = true;
        if (path[0] == "transfer" && request.QueryValue("destination").empty())
            return Refused(403, "destination", "EMPTY_DESTINATION", "no destination");
        return Json(200, "");
    }
    if (is({"resume", "hold"})) return Json(200, "");
    if (path.size() == 4 && path[0] == "resume" && path[1] == "park") {
        if (!call->parked) return Refused(403, "callId", "NOT_PARKED", "the call is not parked");
        const Call resumed{user.userId, path[2], call->destination};
        calls_.erase(id);
        return NewCall(user, resumed.deviceType, resumed.destination);
    }
    if (path.size() == 4 && path[0] == "move") {
        for (const auto& device : user.devices) {
            if (device.deviceType == path[1] && device.id == path[2]) {
                call->deviceType = device.deviceType;
                return Json(200, "");
            }
        }
        return Refused(403, "deviceId", "UNKNOWN_DEVICE", "no such device: " + path[2]);
    }
    return Refused(404, "path", "UNKNOWN_OPERATION", "no such operation");
}

HttpResponse CallControlService::NewCall(const SeedUser& user, const std::string& deviceType,
                                         const std::string& destination) {
    if (!Controlled(deviceType))
        return Refused(403, "deviceType", "UNSUPPORTED_DEVICE", "cannot control " + deviceType);
    if (destination.empty())
        return Refused(403, "destination", "EMPTY_DESTINATION", "no destination");
    const std::string id = "cti-" + std::to_string(nextCall_++);
    calls_[id] = Call{user.userId, deviceType, destination};
    return Json(200, "{\"call\":{\"id\":" + JsonQuote(id) + "}}");
}

CallControlService::Call* CallControlService::Find(const SeedUser& user, const std::string& id) {
    auto it = calls_.find(id);
    return it == calls_.end() || it->second.userId != user.userId ? nullptr : &it->second;
}

}  // namespace labserver
