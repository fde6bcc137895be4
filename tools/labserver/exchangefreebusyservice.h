#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "router.h"
#include "seed.h"

namespace labserver {

// An Exchange 2003 server's free/busy page over calendars the tests set:
//   GET /public/?cmd=freebusy&start=..&end=..&interval={minutes}&u=SMTP:{address}..
// answered, for a seeded user's Basic credentials ("user@domain"; 401 otherwise), as
//   <a:response xmlns:a="WM"><a:recipients><a:item><a:email/><a:fbdata/></a:item>..
// with one code per slot from start to end: '0' free, '1' tentative, '2' busy, '3' out of
// office (the strongest event over the slot wins), and all '4' (no data) for an address without
// a calendar. Addresses match without regard to case. Times are naive, as the client writes them.
// The web service's availability of the same calendars:
//   POST /EWS/Exchange.asmx (SOAP GetUserAvailability, the same credentials)
// answers one FreeBusyResponse per <t:Address> in order: for "MergedOnly" the codes as above in
// <t:MergedFreeBusy>, for "Detailed" the events that meet the window in <t:CalendarEventArray>.
// Its window and event times are in the zone the request's <t:TimeZone> declares, the calendars'
// times being taken as UTC.
// A WebDAV search of a mailbox's calendar folder (Exchange 2003), the same credentials:
//   SEARCH /exchange/{mailbox}/{folder}/  <searchrequest xmlns="DAV:"><sql>..</sql>
// takes only the one query the client writes (any other text, or a scope that is not the
// path's folder, is 400) and answers 207 with one <a:response> per event that meets the
// window, times in UTC ("2027-05-03T09:20:00.000Z"), the private flag as <f:0x8506>. A mailbox
// without "@" is the seeded domain's user. Times in the query are taken as UTC.
// PUT /_admin/freebusy {"email": .., "events": [{"start": .., "end": .., "status": "BUSY",
// "subject": .., "private": true}]} (admin token required; subject and private optional)
// replaces one address's calendar. Thread-safe.
class ExchangeFreeBusyService {
public:
    ExchangeFreeBusyService(const Seed& seed, std::string adminToken)
        : seed_(seed), adminToken_(std::move(adminToken)) {}

    void AddRoutes(Router& router);

private:
    struct Event {
        long long start = 0;  // seconds of the naive time
        long long end = 0;
        char code = '2';
        std::string subject;
        bool isPrivate = false;
    };

    HttpResponse Serve(const HttpRequest& request) const;
    HttpResponse ServeAvailability(const HttpRequest& request) const;
    HttpResponse ServeSearch(const HttpRequest& request, const std::string& mailbox,
                             const std::string& folder) const;
    // One code per slot of `slot` seconds from `start` to `end`; caller holds the lock.
    std::string Codes(const std::string& address, long long start, long long end,
                      long long slot) const;
    HttpResponse SetCalendar(const HttpRequest& request);

    const Seed& seed_;
    const std::string adminToken_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Event>> calendars_;  // by lower-case address
};

}  // namespace labserver
