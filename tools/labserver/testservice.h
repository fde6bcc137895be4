#pragma once

#include "router.h"

namespace labserver {

// Endpoints for HTTP client tests under /test/: echo, a chosen status, a body of a chosen size,
// a redirect and a slow answer.
class TestService {
public:
    void AddRoutes(Router& router);
};

}  // namespace labserver
