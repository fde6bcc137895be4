#pragma once

#include <string>

#include "router.h"
#include "ticketservice.h"

namespace labserver {

// The time zones users may pick for scheduled presence, answered from ICU's zone database:
// GET /api/contacts/v1/info/timezones?t=..[&locale=sv_SE] with a ticket good for CONTACT lists
// every canonical location zone with its offset now, its city, country and region (the names in
// the locale's language, English without one);
// GET ...?tzid=Europe/Stockholm&when=2027-07-15T12:00:00Z&t=.. answers one zone with its offset
// at that moment. Offsets are in milliseconds east of UTC. Both in one form:
//   <timezones><timezone><tzid/><offset/><city/><country/><region/></timezone>..</timezones>
// An unknown zone is 404, an unreadable "when" 400. Thread-safe.
class TimeZoneService {
public:
    explicit TimeZoneService(const TicketService& tickets) : tickets_(tickets) {}

    void AddRoutes(Router& router);

private:
    HttpResponse Serve(const HttpRequest& request) const;

    const TicketService& tickets_;
};

}  // namespace labserver
