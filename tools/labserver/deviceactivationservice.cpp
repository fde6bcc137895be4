/*
 * Pairs a device with a user over HTTP and hands it a ticket. RequestCode stores a code per user
 * and instance; Activate checks that code, or on the basic route the password, before Record
 * grants a fresh ticket and builds the JSON answer. The pending codes are the only state changed
 * in this class itself, and mutex_ guards each access to them.
 */
#include "deviceactivationservice.h"

#include <iostream>

#include "crypto.h"
#include "json.h"

namespace labserver {

// Both arguments are kept by reference and must outlive the service.
DeviceActivationService::DeviceActivationService(const Seed& seed, TicketService& tickets)
    : seed_(seed), tickets_(tickets) {}

void DeviceActivationService::AddRoutes(Router& router) {
    router.Add(
        "GET", "/api/device/activation",
        [this](const HttpRequest& request, const std::smatch&) { return RequestCode(request); });
    router.Add("POST", "/api/device/activation",
               [this](const HttpRequest& request, const std::smatch&) {
                   return Activate(request, false);
               });
    router.Add(
        "POST", "/api/device/activation/basic",
        [this](const HttpRequest& request, const std::smatch&) { return Activate(request, true); });
}

// Four random bytes reduce to 0..899999, so the code lies between 100000 and 999999 and needs no
// zero padding: 000f4240 is 1000000, which leaves 100000 and gives 200000.
HttpResponse DeviceActivationService::RequestCode(const HttpRequest& request) {
    const SeedUser* user = seed_.FindParty(request.QueryValue("uid"));
    const std::string instance = request.QueryValue("instanceId");
    if (!user) return HttpResponse::Text(404, "unknown user\n");
    if (instance.empty()) return HttpResponse::Text(400, "instanceId required\n");
    // Six digits from random bytes; the modulo bias is of no concern for a lab.
    const std::string code =
        std::to_string(100000 + std::stoul(RandomHex(4), nullptr, 16) % 900000);
    {
        std::lock_guard lock(mutex_);
        // A new request overwrites the pending code, so only the latest one works. The key holds
        // the user's own id, not the uid as sent, which may be an extension.
        codes_[{user->userId, instance}] = code;
    }
    return HttpResponse::Text(200, "");
}

HttpResponse DeviceActivationService::Activate(const HttpRequest& request, bool withPassword) {
    const SeedUser* user = seed_.FindParty(request.QueryValue("uid"));
    if (!user) return HttpResponse::Text(404, "unknown user\n");
    if (withPassword) {
        if (!ConstantTimeEquals(user->password, request.QueryValue("password"))) {
            return HttpResponse::Text(403, "bad password\n");
        }
        return Record(request, *user);
    }
    const std::string code = request.QueryValue("activationCode");
    {
        // Lookup, comparison and erase share one lock, so two simultaneous requests cannot both
        // spend a code. A wrong code leaves the pending one in place.
        std::lock_guard lock(mutex_);
        auto it = codes_.find({user->userId, request.QueryValue("instanceId")});
        if (it == codes_.end() || code.empty() || !ConstantTimeEquals(it->second, code)) {
            return HttpResponse::Text(400, "invalid activation code\n");
        }
        codes_.erase(it);  // a code activates once
    }
    return Record(request, *user);
}

HttpResponse DeviceActivationService::Record(const HttpRequest& request, const SeedUser& user) {
    const std::string ticket = RandomHex(16);
    // Granted before the answer is built, so the device never receives a ticket that has yet to be
    // registered.
    tickets_.Grant(ticket, user.ticketApis, user.userId);
    const std::string body = "{\"userId\":" + JsonQuote(user.userId) +
                             ",\"domain\":" + JsonQuote(seed_.domain) +
                             ",\"ticket\":" + JsonQuote(ticket) +
                             ",\"baseUrl\":" + JsonQuote("https://" + request.Header("host")) + "}";
    return HttpResponse::Text(200, body, "application/json");
}

// Reading does not consume the code, which can still activate the device afterwards.
std::string DeviceActivationService::PendingCode(const std::string& uid,
                                                 const std::string& instanceId) const {
    const SeedUser* user = seed_.FindParty(uid);
    if (!user) return {};
    std::lock_guard lock(mutex_);
    auto it = codes_.find({user->userId, instanceId});
    return it == codes_.end() ? std::string() : it->second;
}

}  // namespace labserver
