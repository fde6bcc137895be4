#pragma once

#include <memory>

#include "engine/proxy/settlingstate.h"

namespace mdl {

class AsyncExec;
class ChannelConnectionHandler;

// Recording stops by picking the far end back out of the conference: a new call replaces its
// leg there (Replaces). Once that call connects it carries the conversation. The user may hang
// up meanwhile; a pick-up that fails, or none to make, or none connected within the time limit,
// leaves the call recording and reports the stop failed.
class StoppingRecording final : public SettlingState {
public:
    // How long the far end has to take the pick-up call.
    static constexpr int kPickupLimitMs = 30000;

    StoppingRecording(LocalCallChannelProxyFsm& machine,
                      std::shared_ptr<ILocalCallChannel> recording);
    ~StoppingRecording() override;

    void Entry() override;
    void Exit() override;
    void React(EvCallChannelAction& action) override;

    bool CanHangup() override { return true; }
    int GetRecordingState() override { return hangingUp_ ? 0 : 1; }
    // Once hung up, the recording call's end is the call's.
    ILocalCallChannel::State GetState() override;
    std::wstring GetStateText() override;
    bool IsTerminated() override { return hangingUp_ && recording_->IsTerminated(); }
    bool OwnsCallId(const std::wstring& callId) override;

    void OnChannelStopped(ILocalCallChannel& channel) override;
    void OnStateChanged(const ChannelPtr& channel) override;
    void OnTerminated(ICallControl& channel, sip::TerminatedReason reason, int code) override;

private:
    ILocalCallChannel& Queried() override { return *recording_; }
    bool IsRecordingCall(const ICallControl& channel) const {
        return &channel == static_cast<const ICallControl*>(recording_.get());
    }
    // Makes the pick-up call to the far end's leg in the conference; false when there is none.
    bool PickUp();
    // Back to recording, the stop reported failed.
    void KeepRecording();

    std::shared_ptr<ILocalCallChannel> recording_;
    std::shared_ptr<ILocalCallChannel> pickup_;
    std::unique_ptr<ChannelConnectionHandler> recordingConnection_, pickupConnection_;
    std::unique_ptr<AsyncExec> start_, limit_;
    bool hangingUp_ = false;
};

}  // namespace mdl
