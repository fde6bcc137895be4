#pragma once

#include <map>
#include <mutex>
#include <string>

#include "router.h"
#include "seed.h"
#include "ticketservice.h"

namespace labserver {

// The device activation API. GET /api/device/activation?uid=..&instanceId=..&deviceType=..
// "sends" the user (named by user id or extension) a fresh six-digit code, which tests read
// through the admin API; POST /api/device/activation with "activationCode", or
// /api/device/activation/basic with "password", activates the device and answers the JSON
// record {userId, domain, ticket, baseUrl} with a device ticket the lab then accepts. Unknown
// users get 404, a wrong or used code 400, a wrong password 403. Thread-safe.
class DeviceActivationService {
public:
    DeviceActivationService(const Seed& seed, TicketService& tickets);

    void AddRoutes(Router& router);
    // The code last sent to the user for that device instance; "" for none.
    std::string PendingCode(const std::string& uid, const std::string& instanceId) const;

private:
    HttpResponse RequestCode(const HttpRequest& request);
    HttpResponse Activate(const HttpRequest& request, bool withPassword);
    HttpResponse Record(const HttpRequest& request, const SeedUser& user);

    const Seed& seed_;
    TicketService& tickets_;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> codes_;  // (userId, instance)
};

}  // namespace labserver
