/*
 * Turns call-state events into text lines in a CallLog, so that tests can compare what arrived,
 * and in which order, with plain strings. The log and the optional flag belong to the test and
 * must outlive the handler, which writes to the flag in its destructor. Events not overridden here
 * fall to the base class and leave no line.
 */
#pragma once

#include "calllog.h"
#include "rpc/idl/CallStateEvents.h"

namespace rpctest {

// A call-state handler that logs the events it receives; `deleted` is set when it goes.
class RecordingCallState : public varno::remoting::CallStateEventsNull {
public:
    RecordingCallState(CallLog& log, bool* deleted = nullptr) : log_(log), deleted_(deleted) {}
    ~RecordingCallState() override {
        if (deleted_) *deleted_ = true;
    }
    void onBusy(const std::string& callId) override { log_.Add("onBusy " + callId); }
    void onFailed(const std::string& callId, const varno::remoting::CallFailure failure,
                  const std::string& reason) override {
        // The failure is written as its number, so NotFound gives "onFailed c1 1 Not Found".
        log_.Add("onFailed " + callId + " " + std::to_string(failure) + " " + reason);
    }
    void onCallStateChanged(const std::string& callId,
                            const varno::remoting::CallState state) override {
        log_.Add("onCallStateChanged " + callId + " " + std::to_string(state));
    }
    void onSystemMicMuteChanged(const bool muted) override {
        log_.Add(std::string("onSystemMicMuteChanged ") + (muted ? "true" : "false"));
    }

private:
    CallLog& log_;
    bool* deleted_;
};

}  // namespace rpctest
