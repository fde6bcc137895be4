#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/icallcontrolmanager.h"
#include "engine/core/ilocalcallchannel.h"

namespace mdl {

class IRemoteCallChannel;

// A call of the user on another of the user's devices that this computer controls through the
// server's call-control API, shown and driven like a call of this computer. Its media never runs
// here; its state follows the call's dialog as the server reports it. Shared-owned; GUI thread.
class IHttpCallChannel : public ILocalCallChannel {
public:
    // The channel's own view of the call; the values are exchanged with other subsystems.
    enum CallState {
        kIdle = 0,
        kTrying = 1,
        kEarly = 2,
        kConfirmed = 3,
        kTerminated = 4,
        kMakeCallRefused = 5,
        kUserTransferStarted = 6,
        kServerTransferring = 7
    };
    using RegisteredDevice = callcontrol::ICallControlManager::RegisteredDevice;
    using CallStateSlot = std::function<void(CallState)>;

    // Takes a parked call back onto `device`; 1: the request is on its way.
    virtual int ResumePark(const RegisteredDevice& device) = 0;
    // Moves the call onto `device`; 1: the request is on its way.
    virtual int Move(const RegisteredDevice& device) = 0;
    // Takes the call over to this computer; only for a channel bound to its remote call.
    virtual void PickUp() = 0;
    // This channel sent the request that placed the call.
    virtual bool IsInitiatedHere() = 0;
    // The server's id of the call, which every call-control request names.
    virtual std::wstring GetCtiCallId() = 0;
    // The call as the dialog subscription reports it; null until bound.
    virtual std::shared_ptr<IRemoteCallChannel> GetRemoteCallChannel() = 0;
    virtual Connection ConnectCallState(const CallStateSlot& slot) = 0;
    virtual std::wstring GetAnswerPlaceType() = 0;
    // The channel's own call-control client (its statuses concern only this call).
    virtual std::shared_ptr<callcontrol::ICallControlManager> GetCallControlManager() = 0;
    virtual std::wstring GetSelectedDeviceType() = 0;
    // The number or address the call goes to.
    virtual std::wstring GetDestination() = 0;
};

}  // namespace mdl
