#pragma once

#include <string>

#include "configurationservice.h"
#include "deviceactivationservice.h"
#include "faultinjector.h"
#include "requestjournal.h"
#include "router.h"
#include "ticketservice.h"

namespace labserver {

// The admin API that tests drive: the request journal, fault injection and ticket revocation,
// under /_admin/. Every admin request must carry the header "X-Lab-Admin-Token" with the token
// from the ready file, so nothing else on the machine can steer the lab.
class AdminService {
public:
    AdminService(std::string token, RequestJournal& journal, FaultInjector& faults,
                 TicketService& tickets, ConfigurationService& configuration, const Seed& seed,
                 const DeviceActivationService& activation);

    void AddRoutes(Router& router);
    static bool IsAdminPath(const std::string& path) { return path.rfind("/_admin/", 0) == 0; }

private:
    bool Authorised(const HttpRequest& request) const;
    HttpResponse ArmFault(const HttpRequest& request);
    HttpResponse GrantTicket(const HttpRequest& request);
    HttpResponse SetConfiguration(const HttpRequest& request);

    std::string token_;
    RequestJournal& journal_;
    FaultInjector& faults_;
    TicketService& tickets_;
    ConfigurationService& configuration_;
    const Seed& seed_;
    const DeviceActivationService& activation_;
};

}  // namespace labserver
