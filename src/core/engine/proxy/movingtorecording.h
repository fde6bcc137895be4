#pragma once

#include <memory>

#include "engine/proxy/settlingstate.h"

namespace mdl {

class AsyncExec;
class ChannelConnectionHandler;

// The common part of the two states that move a call into a recorded conference: both listen
// to the call as it was (the base call) and to the call to the recording server, report the
// call as connected and recording as starting, take only hang-up, and fall back to the base
// call when the recording call ends before the move is done.
class MovingToRecording : public SettlingState {
public:
    MovingToRecording(LocalCallChannelProxyFsm& machine, std::shared_ptr<ILocalCallChannel> base,
                      std::shared_ptr<ILocalCallChannel> recording);
    ~MovingToRecording() override;

    void Entry() override;
    void Exit() override;
    void React(EvCallChannelAction& action) override;

    bool CanHangup() override;
    int GetRecordingState() override { return recordingState_; }
    bool IsRecording() override { return false; }
    ILocalCallChannel::State GetState() override;
    bool OwnsCallId(const std::wstring& callId) override;

    void OnChannelStopped(ILocalCallChannel& channel) override;
    void OnTerminated(ICallControl& channel, sip::TerminatedReason reason, int code) override;
    // The recording call's own recording answers are not the user's.
    void OnRecordingRequestDone(const ChannelPtr&, bool, bool, int) override {}

protected:
    ILocalCallChannel& Queried() override { return *base_; }
    // The name of the state in the log.
    virtual const wchar_t* Name() const = 0;
    bool IsBase(const ILocalCallChannel& channel) const { return &channel == base_.get(); }
    // The call goes into a recording conference itself: it is both the base and the recording
    // call.
    bool IsOwnRecordingCall() const { return base_ == recording_; }
    // The move has failed: recording is reported off and the call goes on as it was.
    void GiveUp();
    // Hangs both calls up at the user's request.
    void HangUp(bool click);
    // The base call has ended: the recording call follows it.
    void EndRecordingCall();
    void After(int delayMs, std::function<void()> work);

    std::shared_ptr<ILocalCallChannel> base_;
    std::shared_ptr<ILocalCallChannel> recording_;
    ILocalCallChannel::State state_ = ILocalCallChannel::kConnected;
    int recordingState_ = 2;
    bool hangingUp_ = false;

private:
    std::unique_ptr<ChannelConnectionHandler> recordingConnection_, baseConnection_;
    std::unique_ptr<AsyncExec> timer_;
    bool baseStopped_ = false;
    bool recordingStopped_ = false;
};

}  // namespace mdl
