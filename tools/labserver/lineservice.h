#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "router.h"
#include "seed.h"
#include "ticketservice.h"

namespace labserver {

// The caller identities of the users' lines, in JSON, with a ticket good for CALLS and
// "Accept: application/json; charset=utf-8":
//   GET /api/user/line/{domain}/{user}: {"line":[{"groupId","type","number","name","active"}..]}
//   GET .../status: the active one {"name","number","type","groupId"}
//   PUT .../status {"groupId":..,"type":..}: makes that target the active one (400 when the
//     user has no such target).
// Each seeded user's targets: anonymous (group "0"), then one per vCard number of kind "work"
// (OFFICE_FIXED, group "10"), "cell" (OFFICE_MOBILE, "11") and "home" (PRIVATE_FIXED, "12"), and
// the switchboard (group "20", the seed's extension); the first numbered one starts active.
// Choices last for the run. With the admin token,
//   PUT /_admin/line/{user} {"count": n}: the user's line offers n targets instead, "Line k"
//     of type OFFICE_FIXED with group "k" and number "+4670000" k (k from 1), the first active;
//     a count of 0 leaves a line without targets.
// Thread-safe.
class LineService {
public:
    LineService(const Seed& seed, const TicketService& tickets, std::string adminToken)
        : seed_(seed), tickets_(tickets), adminToken_(std::move(adminToken)) {}

    void AddRoutes(Router& router);

    struct Target {
        std::string groupId;
        std::string type;
        std::string number;
        std::string name;
    };

private:
    struct Line {
        std::vector<Target> targets;
        std::size_t active = 0;
    };

    HttpResponse Serve(const HttpRequest& request, const std::string& domain,
                       const std::string& user, bool status);
    HttpResponse Replace(const HttpRequest& request, const std::string& user);
    static Line Seeded(const SeedUser& user);

    const Seed& seed_;
    const TicketService& tickets_;
    const std::string adminToken_;
    std::mutex mutex_;
    std::map<std::string, Line> lines_;
};

}  // namespace labserver
