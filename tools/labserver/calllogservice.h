#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "callrecord.h"
#include "router.h"
#include "seed.h"

namespace labserver {

// The call event log at /api/history, to Basic authentication as "userId@domain" with the seeded
// password (401 with a Basic challenge otherwise). "update_type=UPDATE_TYPE_GET_AFTER" answers the
// whole log as a complete "calllog" (partial="false") or, with "id", the events after that id as
// a partial one; "UPDATE_TYPE_READ" and "UPDATE_TYPE_REMOVED" mark read or remove the events up to
// "id" and answer the complete log. Each seeded user starts with five events, ids 1 to 5. Tests
// steer it under /_admin/calllog/{userId}/ (admin token required): "generate?count=N" appends N
// events, "add?type=&date=&time=&name=&destination=&duration=&uri=&read=true" appends one event
// with those texts (each may be left out: empty, unread) and answers its id, "clear" empties the
// log (ids start again at 1), "read?id=N" marks one event read on the server's side. Thread-safe.
class CallLogService {
public:
    CallLogService(const Seed& seed, std::string adminToken)
        : seed_(seed), adminToken_(std::move(adminToken)) {}

    // The ids of a user's missed-call events that the user has just marked read or removed;
    // told once the change is made, outside the service's lock.
    using MissedCallsDone =
        std::function<void(const std::string& userId, const std::vector<std::int64_t>& eventIds)>;

    void AddRoutes(Router& router);
    // Set before the service serves.
    void OnMissedCallsDone(MissedCallsDone done) { missedCallsDone_ = std::move(done); }
    // A call the registrar routed, appended to the log of each party that is a seeded user: an
    // outgoing event for the caller, an incoming or a missed one for the callee. Answers the
    // callee's event id, 0 when the callee is no user.
    std::int64_t RecordCall(const CallRecord& call);

private:
    struct Event {
        long id = 0;
        std::string type, date, time, name, destination, duration, uri;
        bool read = false;
    };
    using Log = std::vector<Event>;

    HttpResponse Serve(const HttpRequest& request);
    HttpResponse Admin(const HttpRequest& request, const std::string& userId,
                       const std::string& command);
    // The user's log, seeded on first use.
    Log& Find(const std::string& userId);
    void Append(Log& log, const std::string& type) const;
    static std::string Document(const Log& log, long after, bool partial);
    static std::vector<std::int64_t> UnreadMissedCalls(const Log& log);

    const Seed& seed_;
    const std::string adminToken_;
    MissedCallsDone missedCallsDone_;
    std::mutex mutex_;
    std::map<std::string, Log> logs_;
};

}  // namespace labserver
