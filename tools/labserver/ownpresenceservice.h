#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "configurationservice.h"
#include "presencepublisher.h"
#include "router.h"
#include "seed.h"
#include "ticketservice.h"

namespace labserver {

// The users' own presence as set through the contact-information API:
// PUT /api/contacts/info/{domain}/{owner}/presence?t=..&forcePremappedDiversion=.. with a ticket
// good for USER and an application/xml `presence` document (activity id, expiration, available,
// note, role). `owner` is a seeded user's address, "userId@domain", with or without a "sip:"
// scheme, percent-escaped. The last presence of each user is kept; tests read it as JSON under
// /_admin/presence/{userId} (admin token required). Once a test has named the lab's presence
// server (PUT /_admin/presence-server {"proxyPort": ..}), each stored presence is
// also published there for the user's watchers. The older way in is a POST of a PIDF person
// document to /api/presence (the provisioned set-presence URL) as the authenticated user, for
// that user only. Tests publish there, too, the presence of colleagues and the calls the server
// holds for a user. Thread-safe.
class OwnPresenceService {
public:
    OwnPresenceService(const Seed& seed, const TicketService& tickets,
                       const ConfigurationService& configuration, std::string adminToken)
        : seed_(seed),
          tickets_(tickets),
          configuration_(configuration),
          adminToken_(std::move(adminToken)) {}

    void AddRoutes(Router& router);
    // A colleague's standing in a user's lists changed: a colleague whose presence a test
    // published is published again with the new contactStatus (an empty one drops it) and
    // in-list flag, as the server tells watchers; others are left alone.
    void SetColleagueStanding(const std::string& userId, const std::optional<std::string>& status,
                              std::optional<bool> inList);
    // The origin ("https://host:port") of the lab's card addresses: every presence the lab
    // publishes for a seeded user names the user's card there, "/dialcraft/card/{userId}", as
    // the server's presence does, unless the test's description names another (or, empty, none).
    void SetCardOrigin(std::string origin);
    // Names the lab's own presence server (what PUT /_admin/presence-server does) and publishes
    // there the presence the seed gives its users.
    void UsePresenceServer(std::uint16_t sipPort);
    // Publishes `calls` (the admin API's {"calls": [...]}) as the user's dialog-info; nothing
    // without a presence server.
    void PublishCallsOf(const std::string& userId, const boost::property_tree::ptree& calls);
    // The dialog-info document last published for the user's calls; empty for none.
    std::string CallsDocumentOf(const std::string& userId);
    // The PIDF document last published for the user's presence; empty for none.
    std::string PresenceDocumentOf(const std::string& userId);

    struct State {
        std::string activity;
        std::string expiration;
        std::string available;  // "true", "false" or "" when not stated
        std::string note;
        std::string role;
        bool forcePremappedDiversion = false;
    };

private:
    HttpResponse Put(const HttpRequest& request, const std::string& domain,
                     const std::string& owner);
    HttpResponse Post(const HttpRequest& request);
    HttpResponse Get(const HttpRequest& request, const std::string& userId);
    // Keeps the user's presence and publishes it.
    void Store(const std::string& userId, const State& state);
    HttpResponse SetPresenceServer(const HttpRequest& request);
    // Publishes a presence of any user of the domain (seeded or not) as tests describe it.
    HttpResponse PublishColleague(const HttpRequest& request, const std::string& userId);
    // Publishes the calls the server holds for a user (queued, parked, camped on, on other
    // devices) as tests describe them: the user's "myCalls" watchers are told.
    HttpResponse PublishCalls(const HttpRequest& request, const std::string& userId);
    // Hands the presence to the presence server, with the seeded user's card when it names none.
    void Publish(const std::string& userId, PresencePublisher::Person person);

    const Seed& seed_;
    const TicketService& tickets_;
    const ConfigurationService& configuration_;
    const std::string adminToken_;
    std::mutex mutex_;
    std::map<std::string, State> states_;
    // The version of each user's last calls document.
    std::map<std::string, unsigned> callsVersions_;
    std::map<std::string, std::string> callsDocuments_;
    std::map<std::string, std::string> presenceDocuments_;
    // Users whose presence tests published; others may set it unless it is locked.
    struct Colleague {
        PresencePublisher::Person person;
        bool locked = false;
        // As the test described it.
        boost::property_tree::ptree description{};
    };
    std::map<std::string, Colleague> colleagues_;
    std::string cardOrigin_;
    PresencePublisher publisher_;
};

}  // namespace labserver
