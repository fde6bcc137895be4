#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "callrecord.h"
#include "router.h"
#include "seed.h"
#include "ticketservice.h"

namespace labserver {

// The communication history resource, /api/commlog/{domain}/{userId}, with a ticket "t" good for
// COMMUNICATION_LOG. Each seeded user starts with the same small history (ids rising from 101,
// a voicemail and a recording linked to their calls, a fax, an IM). GET answers a
// "communicationLog" of the items after "since" of the "itemType"s asked; PUT marks items seen
// ("isSeen", "itemType", "untilItemId") or played ("isPlayed", "itemId"); DELETE removes items by
// "itemId" or by "itemType" up to "untilItemId"; "updateCallItem" carries a change over to the
// linked call. Tests steer it under /_admin/history/{userId}/ (admin token required):
// "generate?count=N" appends N items, "add?type=T" appends one ("url=U" gives it that media
// address, on another origin for instance; "media=K" one of the media kinds below), "flush" makes
// the next GET carry flushCache. The media themselves, /history-media/{id}.wav and .pdf, are a
// real WAV and a real PDF, served with the same ticket; /history-media/{id}-{kind}.wav serves a
// tone a player can tell apart by its pitch: "pcm" 440 Hz, "mulaw" 660 Hz (G.711), "gsm" 880 Hz
// (GSM 6.10, made by sox), or "corrupt" (a format no decoder knows) and "missing" (404).
// Thread-safe.
class HistoryService {
public:
    // The ids of a user's missed calls that the user has just seen or removed; told once the
    // change is made, outside the service's lock.
    using MissedCallsDone =
        std::function<void(const std::string& userId, const std::vector<std::int64_t>& itemIds)>;

    HistoryService(const Seed& seed, const TicketService& tickets, std::string adminToken)
        : seed_(seed), tickets_(tickets), adminToken_(std::move(adminToken)) {}

    void AddRoutes(Router& router);
    // Set before the service serves.
    void OnMissedCallsDone(MissedCallsDone done) { missedCallsDone_ = std::move(done); }
    // A call the registrar routed, appended to the history of each party that is a seeded user:
    // an outgoing call for the caller, an incoming or a missed one for the callee. Answers the
    // callee's item id, 0 when the callee has no history.
    std::int64_t RecordCall(const CallRecord& call);

private:
    struct Item {
        std::int64_t id = 0;
        std::string type;
        std::int64_t callItemId = 0;
        int duration = 0;
        bool seen = false;
        bool played = false;
        std::string startTime;
        std::string mediaPath;  // "" for items without media
        std::string mediaUrl;   // in place of mediaPath on the origin asked
        std::string number;
        std::string displayName;
        std::string contactId;    // "" for a party that is no contact
        bool destination = true;  // false: the server names no destination
        std::string address;      // the destination; "": "sip:<number>@lab"
    };
    struct History {
        std::map<std::int64_t, Item> items;
        std::int64_t nextId = 101;
        bool flushPending = false;
    };

    HttpResponse Serve(const HttpRequest& request, const std::string& domain,
                       const std::string& userId);
    HttpResponse ServeMedia(const HttpRequest& request, const std::string& kind,
                            const std::string& extension) const;
    HttpResponse Admin(const HttpRequest& request, const std::string& userId,
                       const std::string& command);
    // The user's history, seeded on first use; null for a user the seed does not know.
    History* Find(const std::string& userId);
    void Append(History& history, const std::string& type, std::int64_t callItemId,
                const std::string& number) const;
    static std::string Document(const History& history, const HttpRequest& request,
                                bool flushCache);
    static void Update(History& history, const HttpRequest& request);
    static void Remove(History& history, const HttpRequest& request);
    static std::set<std::int64_t> UnseenMissedCalls(const History& history);

    const Seed& seed_;
    const TicketService& tickets_;
    const std::string adminToken_;
    MissedCallsDone missedCallsDone_;
    std::mutex mutex_;
    std::map<std::string, History> histories_;
};

}  // namespace labserver
