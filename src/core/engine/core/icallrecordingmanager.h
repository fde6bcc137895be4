#pragma once

#include <functional>
#include <string>

#include "engine/core/icallcontrol.h"

namespace mdl {

// Records calls through a second call of this client, a recording leg to the recording service
// the server provisions; one recording session per recorded call, until its leg ends. The local
// call manager asks it which SIP Call-IDs are its legs, so that they count as the client's own.
// GUI thread only.
class ICallRecordingManager {
public:
    using Connection = ICallControl::Connection;
    using CallSlot = std::function<void(ICallControl*)>;

    virtual ~ICallRecordingManager() = default;

    // Whether `callId` is the SIP Call-ID of a running recording leg.
    virtual bool IsRecordingCallId(const std::wstring& callId) = 0;
    // Places a recording leg for `call`; true before the recording service answers. False with
    // a text for the user in `error` when no usable recording address is provisioned.
    virtual bool StartRecording(ICallControl& call, std::wstring* error) = 0;
    // Hangs up the oldest recording of `call`; false when it has none.
    virtual bool StopRecording(ICallControl& call) = 0;
    // A recording address is provisioned.
    virtual bool IsRecordingAvailable() = 0;
    // Pause and resume the media of the oldest recording of `call`; false when it has none.
    virtual bool PauseRecording(ICallControl& call) = 0;
    virtual bool ResumeRecording(ICallControl& call) = 0;
    // The recording service answered a call's leg.
    virtual Connection ConnectOnRecordingStarted(const CallSlot& slot) = 0;
    // A call's leg ended, connected or not; once per StartRecording that returned true.
    virtual Connection ConnectOnRecordingStopped(const CallSlot& slot) = 0;
};

}  // namespace mdl
