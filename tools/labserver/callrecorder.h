#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "calllogservice.h"
#include "historyservice.h"
#include "seed.h"

namespace labserver {

// Turns the call events the registrar logs into the records a communication server keeps: each
// call's history item and call-log event for each of its parties that is a user of the seed, and
// the callee's count of missed calls in the message summary `notify` hands on (body of
// "application/simple-message-summary"). The registrar's script writes one line per event, after
// the mark "lab-call: ": "invite <time> <call-id> <caller> <callee>", "answered <time> <call-id>",
// "unanswered <time> <call-id> <status>" (refused, cancelled: 487, or unreached) and "bye <time>
// <call-id>", the time in seconds since the epoch ("1765000000.123456"). A call is recorded when
// it ends: at its BYE when answered, when its INVITE fails otherwise; for its callee an
// unanswered call is a missed one, whatever the reason.
// Thread-safe.
class CallRecorder {
public:
    using Notify = std::function<void(const std::string& userId, const std::string& summary)>;

    static constexpr const char* kMark = "lab-call: ";

    CallRecorder(const Seed& seed, HistoryService& history, CallLogService& callLog, Notify notify)
        : seed_(seed), history_(history), callLog_(callLog), notify_(std::move(notify)) {}

    // One line of the registrar's log: other lines are no call events and pass. A call event
    // that cannot be read is reported on stderr and skipped (false); the calls go on.
    bool Take(const std::string& line);

private:
    struct Call {
        std::string caller, callee;
        double invited = 0;
        double answered = 0;  // 0: not (yet)
    };

    void Record(const Call& call, double ended);

    const Seed& seed_;
    HistoryService& history_;
    CallLogService& callLog_;
    const Notify notify_;
    std::mutex mutex_;
    std::map<std::string, Call> calls_;  // by Call-ID, from the INVITE to the end
    std::map<std::string, int> missed_;  // by callee
};

}  // namespace labserver
