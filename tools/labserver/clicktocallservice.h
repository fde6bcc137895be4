#pragma once

#include "configurationservice.h"
#include "router.h"

namespace labserver {

// The click-to-call address at /api/click-to-call: GET with "phonenum" (the answer place to ring
// first) and "called" (the party it is then connected to), both SIP addresses, to the account's
// credentials as the configuration takes them (401 otherwise). Both present and SIP or SIPS
// addresses: 200; anything else 400. No call is set up: tests read the requests from the journal
// and choose other answers through the fault injector. Thread-safe (it keeps no state).
class ClickToCallService {
public:
    explicit ClickToCallService(const ConfigurationService& configuration)
        : configuration_(configuration) {}

    void AddRoutes(Router& router);

private:
    HttpResponse Serve(const HttpRequest& request) const;

    const ConfigurationService& configuration_;
};

}  // namespace labserver
