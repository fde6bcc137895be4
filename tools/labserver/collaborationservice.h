#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "router.h"
#include "seed.h"
#include "ticketservice.h"

namespace labserver {

// The collaboration service's client credentials and access tokens of the seeded users:
// GET /api/collaboration/{domain}/{user}/credentials and .../accessToken, with a ticket good for
// CONTACT and "Accept: application/json". The credentials are the user's own
// (clientId "lab-{user}", clientSecret "secret-{user}", orgId "lab-org", mode "sandbox", the
// service addresses under https://collaboration.lab.invalid and "jsUrl" the lab's own
// /collab/sdk.js on the origin asked); each token answer is a new token "token-{user}-{n}" of
// type "bearer", scope "all", for the seconds PUT /_admin/collaboration last set (3600 at
// first). PUT /_admin/collaboration/events/{view} holds a JSON array of page events that the next
// library of that view reports through the page, as the service would (GET /collab/events.js?view=
// V, which sdk.js loads). Thread-safe.
class CollaborationService {
public:
    CollaborationService(const Seed& seed, const TicketService& tickets, std::string adminToken)
        : seed_(seed), tickets_(tickets), adminToken_(std::move(adminToken)) {}

    void AddRoutes(Router& router);

private:
    HttpResponse Serve(const HttpRequest& request, const std::string& domain,
                       const std::string& user, const std::string& what);
    HttpResponse SetTokenLifetime(const HttpRequest& request);
    HttpResponse SetPageEvents(const HttpRequest& request, const std::string& view);
    // A script reporting the events held for `view` once; they are then dropped.
    HttpResponse TakePageEvents(const std::string& view);

    const Seed& seed_;
    const TicketService& tickets_;
    const std::string adminToken_;
    std::atomic<int> tokens_{0};
    std::atomic<long long> expiresIn_{3600};
    std::mutex eventsMutex_;
    // The JSON array text of each view's events still to report.
    std::map<std::string, std::string> pageEvents_;
};

}  // namespace labserver
