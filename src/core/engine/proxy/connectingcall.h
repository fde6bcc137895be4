#pragma once

#include "engine/proxy/movingtorecording.h"

namespace mdl {

// The recording server's conference is up; the far end of the base call has been asked (REFER)
// to join it. Its final answer decides: 2xx and the call goes on in the conference.
class ConnectingCall final : public MovingToRecording {
public:
    using MovingToRecording::MovingToRecording;

    void Entry() override;
    void OnStateChanged(const ChannelPtr& channel) override;
    void OnTransferCompleted(const ChannelPtr& channel, long code,
                             const std::wstring& destination) override;
    void OnTransferFailed(ICallControl& channel) override;

protected:
    const wchar_t* Name() const override { return L"ConnectingCall"; }
};

}  // namespace mdl
