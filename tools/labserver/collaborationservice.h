#pragma once

#include <atomic>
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
// first). Thread-safe.
class CollaborationService {
public:
    CollaborationService(const Seed& seed, const TicketService& tickets, std::string adminToken)
        : seed_(seed), tickets_(tickets), adminToken_(std::move(adminToken)) {}

    void AddRoutes(Router& router);

private:
    HttpResponse Serve(const HttpRequest& request, const std::string& domain,
                       const std::string& user, const std::string& what);
    HttpResponse SetTokenLifetime(const HttpRequest& request);

    const Seed& seed_;
    const TicketService& tickets_;
    const std::string adminToken_;
    std::atomic<int> tokens_{0};
    std::atomic<long long> expiresIn_{3600};
};

}  // namespace labserver
