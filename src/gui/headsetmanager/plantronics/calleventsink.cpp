/*
 * Translates headset call states into engine requests. The sink registers itself with the session
 * for its whole lifetime; each state change comes in through OnCallStateChanged, which serialises
 * events with lock_, turns the call number into a string id and passes both to Request. There the
 * two mute states set the system microphone, a small table maps five other states to call methods,
 * and the rest cause no request. Standard exceptions end in the log, and the session gets true
 * either way.
 */
#include "headsetmanager/plantronics/calleventsink.h"

#include <array>
#include <exception>

#include "client/api/callservice.h"
#include "headsetmanager/headsetlog.h"
#include "orliskutils/logexecutiontime.h"
#include "orliskutils/logstatement.h"

namespace plantronics {

namespace {

// The position is the state number, so the order is fixed: index 23 is "CALL_STATE_REJECT_CALL",
// and inserting a name in the middle would mislabel those after it. The valid range is 0 to 34.
constexpr std::array<const char*, 35> kStateNames{"CALL_STATE_UNKNOWN",
                                                  "CALL_STATE_ACCEPT_CALL",
                                                  "CALL_STATE_TERMINATE_CALL",
                                                  "CALL_STATE_HOLD_CALL",
                                                  "CALL_STATE_RESUME_CALL",
                                                  "CALL_STATE_FLASH",
                                                  "CALL_STATE_CALL_IN_PROGRESS",
                                                  "CALL_STATE_CALL_RINGING",
                                                  "CALL_STATE_CALL_ENDED",
                                                  "CALL_STATE_TRANSFER_TO_HEADSET",
                                                  "CALL_STATE_TRANSFER_TO_SPEAKER",
                                                  "CALL_STATE_MUTEON",
                                                  "CALL_STATE_MUTEOFF",
                                                  "CALL_STATE_MOBILE_CALL_RINGING",
                                                  "CALL_STATE_MOBILE_CALL_IN_PROGRESS",
                                                  "CALL_STATE_MOBILE_CALL_ENDED",
                                                  "CALL_STATE_DON",
                                                  "CALL_STATE_DOFF",
                                                  "CALL_STATE_CALL_IDLE",
                                                  "CALL_STATE_PLAY",
                                                  "CALL_STATE_PAUSE",
                                                  "CALL_STATE_STOP",
                                                  "CALL_STATE_DTMF_KEY",
                                                  "CALL_STATE_REJECT_CALL",
                                                  "CALL_STATE_MAKE_CALL (informative state)",
                                                  "CALL_STATE_HOOK",
                                                  "CALL_STATE_HOOK_IDLE",
                                                  "CALL_STATE_HOOK_DOCKED",
                                                  "CALL_STATE_HOOK_UNDOCKED",
                                                  "CALL_STATE_BASE_EVENT",
                                                  "CALL_STATE_CALL_ANSWERED_AND_ENDED",
                                                  "CALL_STATE_CALL_UNANSWERED_AND_ENDED",
                                                  "CALL_STATE_DEVICE_CHANGE",
                                                  "CALL_STATE_DEVICE_ARRIVED",
                                                  "CALL_STATE_DEVICE_REMOVED"};

// Kept out of the table below because the mute request takes a bool and no call id.
constexpr std::int32_t kMuteOn = 11;
constexpr std::int32_t kMuteOff = 12;

// The headset states that ask the engine to act on the event's call.
struct CallRequest {
    std::int32_t state;
    const char* name;
    void (varno::CallService::*request)(const std::string&);
};

// Adding a state here is enough to have it requested, provided the method takes just the call id.
// The search stops at the first match, so a second row for the same state would not be reached.
const CallRequest kCallRequests[] = {
    {1, "answerCall", &varno::CallService::answerCall},
    {2, "hangupCall", &varno::CallService::hangupCall},
    {3, "holdCall", &varno::CallService::holdCall},
    {4, "resumeCall", &varno::CallService::resumeCall},
    {23, "declineCall", &varno::CallService::declineCall},
};

}  // namespace

CallEventSink::CallEventSink(varno::CallService& callService, spokes::ISession& session)
    : callService_(callService), session_(session) {
    // Registered last, once both references are set, because the session may report to the sink
    // from here on.
    session_.addCallEventSink(this);
}

// The session is held by reference and used here, so it must outlive the sink.
CallEventSink::~CallEventSink() { session_.removeCallEventSink(this); }

std::string CallEventSink::StateName(std::int32_t state) {
    // The sign is tested before the cast to an unsigned index. Both -1 and 35 fall through to the
    // numeric form, as in "CALL_STATE(35)".
    if (state >= 0 && state < static_cast<std::int32_t>(kStateNames.size()))
        return kStateNames[static_cast<std::size_t>(state)];
    return "CALL_STATE(" + std::to_string(state) + ")";
}

bool CallEventSink::OnCallStateChanged(const spokes::CallStateEventArgs& args) {
    ORLISK_LOG_EXECUTION_TIME(mdl::HeadsetLog(), orlisk::sev::trace);
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::trace)
        << "---> CallEventSink::OnCallStateChanged callState: " << StateName(args.state);
    // Taken after the entry lines are logged and held through the engine request, so a second
    // event waits until the first request has returned.
    std::lock_guard lock(lock_);
    try {
        // The engine takes ids as text, so call number 42 becomes "42".
        Request(args.state, std::to_string(args.callId));
    } catch (const std::exception& e) {
        ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::error)
            << "CallEventSink::OnCallStateChanged error: " << e.what();
    }
    // Returned after a failed request too; the session does not learn of the error.
    return true;
}

// State 23 with id "42" finds the fifth row and calls declineCall("42"). State 12 unmutes the
// microphone and ignores the id. State 16 matches nothing, and the method returns without a
// request.
void CallEventSink::Request(std::int32_t state, const std::string& id) {
    if (state == kMuteOn || state == kMuteOff) {
        const bool muted = state == kMuteOn;
        ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug)
            << " => callService_.setSystemMicMuted(" << (muted ? "true" : "false") << ")";
        callService_.setSystemMicMuted(muted);
        return;
    }
    for (const auto& request : kCallRequests) {
        if (request.state != state) continue;
        ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::debug)
            << " => callService_." << request.name << "(" << id << ")";
        (callService_.*request.request)(id);
        return;
    }
}

// The event is only logged; its arguments are not read and no engine request follows.
bool CallEventSink::OnCallRequest(const spokes::CallRequestEventArgs&) {
    ORLISK_LOG_EXECUTION_TIME(mdl::HeadsetLog(), orlisk::sev::trace);
    ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::trace) << "---> CallEventSink::OnCallRequest";
    return true;
}

}  // namespace plantronics
