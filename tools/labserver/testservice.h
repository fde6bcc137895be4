#pragma once

#include "router.h"
#include "ticketservice.h"

namespace labserver {

// Endpoints for HTTP client tests under /test/: echo, a chosen status, a body of a chosen size,
// a redirect, a slow answer, and an echo that, like every REST API of the server, wants a ticket
// of its API area.
class TestService {
public:
    explicit TestService(const TicketService& tickets) : tickets_(tickets) {}

    void AddRoutes(Router& router);

private:
    const TicketService& tickets_;
};

}  // namespace labserver
