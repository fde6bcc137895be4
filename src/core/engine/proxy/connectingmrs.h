#pragma once

#include <memory>

#include "engine/proxy/movingtorecording.h"
#include "platform/asyncexec.h"

namespace mdl {

// The call to the recording server is being set up; the conversation still runs on the base
// call. Once the server's conference reports its entity the base call is transferred there.
class ConnectingMrs final : public MovingToRecording {
public:
    // How long the server has to answer and name its conference.
    static constexpr int kSetupLimitMs = 30000;

    using MovingToRecording::MovingToRecording;
    ~ConnectingMrs() override;

    void Entry() override;
    void Exit() override;
    void OnStateChanged(const ChannelPtr& channel) override;

protected:
    const wchar_t* Name() const override { return L"ConnectingMRS"; }

private:
    // The conference did not take the call as a recording: it goes on as an ordinary call.
    void TakeAsOrdinaryCall();

    std::unique_ptr<AsyncExec> limit_;
};

}  // namespace mdl
