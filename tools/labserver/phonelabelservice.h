#pragma once

#include <string>

#include "router.h"
#include "seed.h"
#include "ticketservice.h"

namespace labserver {

// The domain's phone-number labels: GET /api/personal_contacts/phone_labels/{domain}?t=..&locale=..
// with a ticket good for CONTACT and "Accept: application/xml; charset=utf-8". The labels come in
// English ("en", also for an unknown locale) and Swedish ("sv", or "sv_" followed by a country):
//   <phone_labels><phoneLabels><labelValue/><labelName/></phoneLabels>..</phone_labels>
class PhoneLabelService {
public:
    PhoneLabelService(const Seed& seed, const TicketService& tickets)
        : seed_(seed), tickets_(tickets) {}

    void AddRoutes(Router& router);

private:
    HttpResponse Serve(const HttpRequest& request, const std::string& domain) const;

    const Seed& seed_;
    const TicketService& tickets_;
};

}  // namespace labserver
