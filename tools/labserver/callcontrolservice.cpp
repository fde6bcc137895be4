#include "callcontrolservice.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "crypto.h"
#include "devicelink.h"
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

CallControlService::CallControlService(const Seed& seed, const TicketService& tickets,
                                       std::string adminToken, PublishCalls publish)
    : seed_(seed),
      tickets_(tickets),
      adminToken_(std::move(adminToken)),
      publish_(std::move(publish)) {}

CallControlService::~CallControlService() = default;

void CallControlService::AddRoutes(Router& router) {
    router.Add("PUT", "/_admin/devices/([^/]+)",
               [this](const HttpRequest& request, const std::smatch& match) {
                   return LinkDevice(request, PercentDecode(match[1]));
               });
    // The user at the device dials: the call is the device's own, not placed through the API.
    router.Add("POST", "/_admin/devices/([^/]+)/dial",
               [this](const HttpRequest& request, const std::smatch& match) {
                   if (!ConstantTimeEquals(request.Header("x-lab-admin-token"), adminToken_))
                       return HttpResponse::Text(403, "admin token required\n");
                   std::lock_guard lock(mutex_);
                   const auto it = devices_.find(PercentDecode(match[1]));
                   if (it == devices_.end()) return HttpResponse::Text(404, "no device linked\n");
                   const std::string destination = request.QueryValue("destination");
                   if (destination.empty()) return HttpResponse::Text(400, "no destination\n");
                   const std::string id = it->second->Dial(destination);
                   return id.empty() ? HttpResponse::Text(502, "the device is not reachable\n")
                                     : HttpResponse::Text(200, id);
               });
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
        std::vector<std::string> parked;
        for (const auto& [id, call] : calls_)
            if (call.parked && call.userId == user.userId) parked.push_back(id);
        if (const auto it = devices_.find(user.userId); it != devices_.end()) {
            for (std::string& id : it->second->Parked()) parked.push_back(std::move(id));
        }
        for (const std::string& id : parked) {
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
    if (auto acted = ActOnDevice(user, id, path, request)) return *acted;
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
        // Clients keep device types in lower case, whatever the list spelt.
        const auto sameType = [](const std::string& a, const std::string& b) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return std::tolower(static_cast<unsigned char>(x)) ==
                       std::tolower(static_cast<unsigned char>(y));
            });
        };
        for (const auto& device : user.devices) {
            if (sameType(device.deviceType, path[1]) && device.id == path[2]) {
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
    if (DeviceLink* device = LinkOf(user, deviceType)) {
        const std::string id = device->Dial(destination);
        if (id.empty())
            return Refused(502, "deviceType", "DEVICE_LOST", "the device is not reachable");
        return Json(200, "{\"call\":{\"id\":" + JsonQuote(id) + "}}");
    }
    const std::string id = "cti-" + std::to_string(nextCall_++);
    calls_[id] = Call{user.userId, deviceType, destination};
    return Json(200, "{\"call\":{\"id\":" + JsonQuote(id) + "}}");
}

HttpResponse CallControlService::LinkDevice(const HttpRequest& request, const std::string& userId) {
    if (!ConstantTimeEquals(request.Header("x-lab-admin-token"), adminToken_))
        return HttpResponse::Text(403, "admin token required\n");
    const SeedUser* user = seed_.FindUser(userId);
    if (user == nullptr) return HttpResponse::Text(404, "no such user\n");
    DeviceLink::Device device;
    unsigned port = 0;
    try {
        boost::property_tree::ptree tree;
        std::istringstream in(request.body);
        boost::property_tree::read_json(in, tree);
        port = tree.get<unsigned>("ctrlPort");
        device = {"sip:" + userId + "@" + seed_.domain, tree.get<std::string>("target"),
                  tree.get<std::string>("deviceType", "desktop")};
    } catch (const std::exception& e) {
        return HttpResponse::Text(400, std::string("bad device: ") + e.what() + "\n");
    }
    if (port == 0 || port > 65535 || !Controlled(device.deviceType))
        return HttpResponse::Text(400, "a control port and a controllable device type\n");
    std::lock_guard lock(mutex_);
    std::unique_ptr<DeviceLink> link;
    try {
        link = std::make_unique<DeviceLink>(
            static_cast<std::uint16_t>(port), device, "dev" + std::to_string(nextDevice_) + "-cti-",
            [this, userId](const boost::property_tree::ptree& calls) { publish_(userId, calls); });
    } catch (const std::exception& e) {
        // The device linked before, if any, stays.
        return HttpResponse::Text(502, std::string(e.what()) + "\n");
    }
    ++nextDevice_;
    devices_[userId] = std::move(link);
    return HttpResponse::Text(200, "");
}

DeviceLink* CallControlService::LinkOf(const SeedUser& user, const std::string& deviceType) {
    const auto it = devices_.find(user.userId);
    return it != devices_.end() && it->second->GetDevice().deviceType == deviceType
               ? it->second.get()
               : nullptr;
}

std::optional<HttpResponse> CallControlService::ActOnDevice(const SeedUser& user,
                                                            const std::string& id,
                                                            const std::vector<std::string>& path,
                                                            const HttpRequest& request) {
    const auto it = devices_.find(user.userId);
    if (it == devices_.end() || !it->second->Has(id)) return std::nullopt;
    DeviceLink& device = *it->second;
    bool done = false;
    if (path.size() == 2 && path[0] == "hangup") {
        done = device.Hangup(id);
    } else if (path.size() == 2 && path[0] == "transfer") {
        const std::string destination = request.QueryValue("destination");
        if (destination.empty())
            return Refused(403, "destination", "EMPTY_DESTINATION", "no destination");
        done = device.Transfer(id, destination);
    } else if (path.size() == 2 && path[0] == "park") {
        done = device.Park(id);
    } else if (path.size() == 4 && path[0] == "resume" && path[1] == "park") {
        const std::vector<std::string> parked = device.Parked();
        if (std::find(parked.begin(), parked.end(), id) == parked.end())
            return Refused(403, "callId", "NOT_PARKED", "the call is not parked");
        // The phone holds the parked call: it comes back there, under the id it had.
        if (path[2] != device.GetDevice().deviceType)
            return Refused(403, "deviceType", "NOT_ON_DEVICE",
                           "the call is parked on another device");
        if (!device.ResumePark(id))
            return Refused(409, "callId", "DEVICE_REFUSED", "the device did not take it");
        return Json(200, "{\"call\":{\"id\":" + JsonQuote(id) + "}}");
    } else {
        return Refused(403, "callId", "NOT_ON_DEVICE", "the device cannot do that to its call");
    }
    if (!done) return Refused(409, "callId", "DEVICE_REFUSED", "the device did not take it");
    return Json(200, "");
}

CallControlService::Call* CallControlService::Find(const SeedUser& user, const std::string& id) {
    auto it = calls_.find(id);
    return it == calls_.end() || it->second.userId != user.userId ? nullptr : &it->second;
}

}  // namespace labserver
