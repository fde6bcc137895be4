#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "calllogservice.h"
#include "historyservice.h"
#include "seed.h"

namespace labserver {

// Turns the call events the registrar logs into the records a communication server keeps: each
// call's history item and call-log event for each of its parties that is a user of the seed, and
// the callee's count of missed calls in the message summary `notify` hands on (body of
// "application/simple-message-summary"): new the missed calls the user has neither seen in the
// history nor read in the call log, old the others. The registrar's script writes one line per
// event, after the mark "lab-call: ": "invite <time> <call-id> <caller> <callee>", "answered <time>
// <call-id>", "unanswered <time> <call-id> <status>" (refused, cancelled: 487, or unreached) and
// "bye <time> <call-id>", the time in seconds since the epoch ("1765000000.123456"). A call is
// recorded when it ends: at its BYE when answered, when its INVITE fails otherwise; for its callee
// an unanswered call is a missed one, whatever the reason. Thread-safe.
class CallRecorder {
public:
    using Notify = std::function<void(const std::string& userId, const std::string& summary)>;

    static constexpr const char* kMark = "lab-call: ";

    CallRecorder(const Seed& seed, HistoryService& history, CallLogService& callLog, Notify notify)
        : seed_(seed), history_(history), callLog_(callLog), notify_(std::move(notify)) {}

    // One line of the registrar's log: other lines are no call events and pass. A call event
    // that cannot be read is reported on stderr and skipped (false); the calls go on.
    bool Take(const std::string& line);
    // The user has seen (or removed) these missed calls: by their history items' ids, or by
    // their call-log events' ids. Those recorded here are no longer new.
    void SeenInHistory(const std::string& userId, const std::vector<std::int64_t>& itemIds);
    void ReadInCallLog(const std::string& userId, const std::vector<std::int64_t>& eventIds);

private:
    struct Call {
        std::string caller, callee;
        double invited = 0;
        double answered = 0;  // 0: not (yet)
    };
    // A recorded missed call as the callee's history and call log hold it (0: not held).
    struct Missed {
        std::int64_t historyItem = 0, callLogEvent = 0;
    };
    struct MissedCalls {
        std::vector<Missed> unseen;
        int seen = 0;
    };

    void Record(const Call& call, double ended);
    // Drops the callee's unseen calls `done` picks; publishes the summary when any went.
    void Settle(const std::string& userId, const std::function<bool(const Missed&)>& done);
    // Under the lock.
    void Publish(const std::string& userId, const MissedCalls& missed);

    const Seed& seed_;
    HistoryService& history_;
    CallLogService& callLog_;
    const Notify notify_;
    std::mutex mutex_;
    std::map<std::string, Call> calls_;          // by Call-ID, from the INVITE to the end
    std::map<std::string, MissedCalls> missed_;  // by callee
};

}  // namespace labserver
