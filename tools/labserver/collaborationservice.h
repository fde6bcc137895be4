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
// (clientId "lab-{user}", clientSecret "secret-{user}", orgId "lab-org", mode "sandbox" and the
// four addresses under https://collaboration.lab.invalid); each token answer is a new token
// "token-{user}-{n}" of type "bearer", scope "all", for 3600 s. Thread-safe.
class CollaborationService {
public:
    CollaborationService(const Seed& seed, const TicketService& tickets)
        : seed_(seed), tickets_(tickets) {}

    void AddRoutes(Router& router);

private:
    HttpResponse Serve(const HttpRequest& request, const std::string& domain,
                       const std::string& user, const std::string& what);

    const Seed& seed_;
    const TicketService& tickets_;
    std::atomic<int> tokens_{0};
};

}  // namespace labserver
