#pragma once

#include <map>
#include <mutex>
#include <string>

#include "router.h"
#include "seed.h"
#include "ticketservice.h"

namespace labserver {

// The users' presence shortcuts: /api/presence/shortcut/{domain}/{user}[/{id}] with a ticket
// good for CONTACT and "Accept: application/xml; charset=utf-8". GET of the collection lists a
// user's shortcuts (<presenceShortcuts>); POST, PUT and GET of one id store and echo one
// <presenceShortcut> as the lab keeps it, DELETE removes it (404 for an unknown id). The store
// lasts for the run. A server without the shortcut service is played by switching it off
// (PUT /_admin/shortcut-service {"enabled": false}, admin token required): every shortcut
// address then answers 404. Thread-safe.
class ShortcutService {
public:
    ShortcutService(const Seed& seed, const TicketService& tickets, std::string adminToken)
        : seed_(seed), tickets_(tickets), adminToken_(std::move(adminToken)) {}

    void AddRoutes(Router& router);

    struct Shortcut {
        std::string name;
        std::string activityId;
        std::string available;
        std::string durationType;
        std::string durationMinutes;
        std::string applyDiversionNumber;
        std::string diversionPhoneNumber;
        std::string order;
        std::string imageId;
    };

private:
    HttpResponse Serve(const HttpRequest& request, const std::string& domain,
                       const std::string& user, const std::string& id);
    HttpResponse Switch(const HttpRequest& request);

    const Seed& seed_;
    const TicketService& tickets_;
    const std::string adminToken_;
    std::mutex mutex_;
    bool enabled_ = true;
    // By user id, then by shortcut id.
    std::map<std::string, std::map<std::string, Shortcut>> stores_;
};

}  // namespace labserver
