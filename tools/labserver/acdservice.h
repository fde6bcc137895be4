#pragma once

#include "configurationservice.h"
#include "router.h"

namespace labserver {

// The ACD queue login address at /api/acd/login: GET with "login=<queue>" or "logout=<queue>"
// (and "domain=<domain>" for federated queues), to the account's credentials as the
// configuration takes them (401 otherwise). Exactly one of the two actions, naming a queue, is
// answered 200; anything else 400. The queue statistics themselves travel over SIP, so the
// answer changes nothing here: tests read the requests from the journal. Thread-safe.
class AcdService {
public:
    explicit AcdService(const ConfigurationService& configuration)
        : configuration_(configuration) {}

    void AddRoutes(Router& router);

private:
    HttpResponse Serve(const HttpRequest& request) const;

    const ConfigurationService& configuration_;
};

}  // namespace labserver
