#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "router.h"
#include "seed.h"
#include "ticketservice.h"

namespace labserver {

// The presence schedule resource under the provisioned presence API address:
// /api/presence/{domain}/{user}/presence[/{presenceId}], with a ticket "t" good for CONTACT.
// `user` is a seeded user id, or that id "@" the domain with or without "sip:"; path segments
// arrive percent-escaped.
// Each seeded user starts with the same schedule in March 2027 (docs/labserver.md): a one-off
// presence, a weekly one and a calendar event. GET answers the entries that overlap
// startDate..endDate (repeating ones as their instances there when expandRecurrence is true)
// of the eventType asked; POST adds the client's `presence` elements, PUT changes one, DELETE
// removes one (a calendar event only with its startDate). A test adds calendar events, as the
// server's calendar synchronisation would, through POST /_admin/calendar/{userId}, and sets the
// synchronisation's status through PUT /_admin/calendar-sync/{userId}. Thread-safe.
class PresenceScheduleService {
public:
    PresenceScheduleService(const Seed& seed, const TicketService& tickets, std::string adminToken)
        : seed_(seed), tickets_(tickets), adminToken_(std::move(adminToken)) {}

    void AddRoutes(Router& router);

    struct Entry {
        std::string id;
        std::string name;
        std::string source = "INTERNAL";
        std::string activity;
        std::string role;
        std::string note;
        std::string tzid;
        std::string busyType;
        std::optional<bool> isPrivate;
        std::time_t start = 0;
        std::time_t end = 0;
        std::string freq;
        std::time_t until = 0;
        unsigned byDay = 0;  // bit 0 Sunday .. bit 6 Saturday
        bool modifiable = true;
    };
    // The `presence` elements of a client's body; empty when it holds none or one is not
    // readable (a missing name, an unreadable time).
    static std::vector<Entry> ParseBody(const std::string& body);

private:
    struct Schedule {
        std::map<std::string, Entry> entries;
        int nextId = 1;
        std::string syncStatus = "calendar-sync-successful";
        std::string syncEndDate = "2027-06-30T00:00:00Z";
    };

    HttpResponse Serve(const HttpRequest& request, const std::string& domain,
                       const std::string& user, const std::string& presenceId);
    Schedule* Find(const std::string& user);
    static Schedule Seeded();
    static std::string Document(const Schedule& schedule,
                                const std::vector<std::string>& presences);
    HttpResponse AddCalendarEvent(const HttpRequest& request, const std::string& user);
    HttpResponse SetCalendarSync(const HttpRequest& request, const std::string& user);
    static std::vector<std::string> Overlapping(const Schedule& schedule,
                                                const HttpRequest& request);

    const Seed& seed_;
    const TicketService& tickets_;
    const std::string adminToken_;
    std::mutex mutex_;
    std::map<std::string, Schedule> schedules_;
};

}  // namespace labserver
