#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "router.h"
#include "seed.h"

namespace labserver {

// The ticket API: POST /tickets/{domain}/{userId}?t={credential}&api=...&platform=...&ver=...
// &name=... with Basic authentication as userId@domain. It checks the credential against the
// seeded password and answers a userTicket document with a fresh token valid for the user's
// APIs. Other services ask it whether a token is valid for an API. Thread-safe.
class TicketService {
public:
    explicit TicketService(const Seed& seed);

    void AddRoutes(Router& router);

    // The ticket credential a client must send for these APIs.
    static std::string ExpectedCredential(const std::string& userId, const std::string& domain,
                                          const std::string& password,
                                          const std::vector<std::string>& apis);

    bool IsValid(const std::string& token, const std::string& api) const;
    // Makes `token` valid for `apis` as if the lab had issued it (a device activation ticket);
    // with a user, it also stands in for that user's credentials.
    void Grant(const std::string& token, const std::vector<std::string>& apis,
               const std::string& userId = {});
    // The user a granted device activation ticket stands for; "" for none.
    std::string DeviceUser(const std::string& token) const;
    // Every token issued so far stops working (the server's answer becomes 403).
    void RevokeAll();

private:
    HttpResponse Issue(const HttpRequest& request, const std::string& domain,
                       const std::string& userId);

    const Seed& seed_;
    mutable std::mutex mutex_;
    std::map<std::string, std::set<std::string>> tokens_;  // token -> APIs
    std::map<std::string, std::string> deviceUsers_;       // token -> userId
};

// The seeded user named by a Basic Authorization header "userId@domain:password", or null.
const SeedUser* BasicAuthUser(const HttpRequest& request, const Seed& seed);

}  // namespace labserver
