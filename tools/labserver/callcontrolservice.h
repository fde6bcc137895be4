#pragma once

#include <map>
#include <mutex>
#include <string>

#include "router.h"
#include "seed.h"
#include "ticketservice.h"

namespace labserver {

// The call-control API below /api/call/remote/{domain}/{userId}/, to a ticket valid for CALLS
// or INTERNAL_CALL_CONTROL (403 with a validation body otherwise): the seeded devices
// ("list"), make call on a device type ({type}/call?destination=, answered with a fresh CTI
// call id "cti-N"), hang up, hold, resume hold, transfer and move of a call it placed, park and
// resume park of such a call (kept here and listed by GET "park"). An unknown call, device type
// or destination is refused 403 with a validation body naming the field. Thread-safe.
class CallControlService {
public:
    CallControlService(const Seed& seed, const TicketService& tickets)
        : seed_(seed), tickets_(tickets) {}

    void AddRoutes(Router& router);

private:
    struct Call {
        std::string userId;
        std::string deviceType;
        std::string destination;
        bool parked = false;
    };

    HttpResponse Serve(const HttpRequest& request, const std::smatch& match);
    HttpResponse Act(const SeedUser& user, const std::string& method,
                     const std::vector<std::string>& path, const HttpRequest& request);
    HttpResponse NewCall(const SeedUser& user, const std::string& deviceType,
                         const std::string& destination);
    // The user's call `id`, or null.
    Call* Find(const SeedUser& user, const std::string& id);

    const Seed& seed_;
    const TicketService& tickets_;
    std::mutex mutex_;
    std::map<std::string, Call> calls_;  // CTI call id -> call
    int nextCall_ = 1;
};

}  // namespace labserver
