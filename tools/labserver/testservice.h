#pragma once

#include "digestauth.h"
#include "router.h"
#include "seed.h"
#include "ticketservice.h"

namespace labserver {

// Endpoints for HTTP client tests under /test/: echo, a chosen status, a body of a chosen size,
// a redirect, a slow answer, an echo that, like every REST API of the server, wants a ticket
// of its API area, and an echo behind Digest authentication alone (a seeded user's password).
class TestService {
public:
    TestService(const Seed& seed, const TicketService& tickets)
        : tickets_(tickets), digest_(seed) {}

    void AddRoutes(Router& router);

private:
    const TicketService& tickets_;
    DigestAuth digest_;
};

}  // namespace labserver
