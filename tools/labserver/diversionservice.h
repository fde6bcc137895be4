#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "router.h"
#include "seed.h"
#include "ticketservice.h"

namespace labserver {

// The users' diversion number and activity-diversion mappings, with a ticket good for CONTACT
// or CALLS and "Accept: application/xml; charset=utf-8":
//   /api/diversion/{domain}/{user}: GET the number; POST ?phoneNumber=..&activityScoped=..
//     sets it, DELETE clears it; each answers <diversion-number>..</diversion-number>.
//   /api/activitydiversionmapping/{domain}/{user}: GET the mappings; POST replaces them with
//     the body's <diversion-mapping activityId=".." phoneNumber=".."/> elements and echoes
//     what it stored.
// Everything starts empty and lasts for the run. Thread-safe.
class DiversionService {
public:
    DiversionService(const Seed& seed, const TicketService& tickets)
        : seed_(seed), tickets_(tickets) {}

    void AddRoutes(Router& router);

    using Mapping = std::pair<std::string, std::string>;  // activity id, phone number
    // The mappings of a client's body in document order, attribute values unescaped.
    static std::vector<Mapping> ParseMappings(const std::string& body);

private:
    // The user's id when the request may touch the named user's data; else the refusal.
    std::variant<std::string, HttpResponse> Admit(const HttpRequest& request,
                                                  const std::string& domain,
                                                  const std::string& user) const;
    HttpResponse Number(const HttpRequest& request, const std::string& domain,
                        const std::string& user);
    HttpResponse Mappings(const HttpRequest& request, const std::string& domain,
                          const std::string& user);

    const Seed& seed_;
    const TicketService& tickets_;
    std::mutex mutex_;
    std::map<std::string, std::string> numbers_;
    std::map<std::string, std::vector<Mapping>> mappings_;
};

}  // namespace labserver
