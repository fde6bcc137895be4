#pragma once

#include "engine/proxy/movingtorecording.h"

namespace mdl {

// The call to the recording server is being set up; the conversation still runs on the base
// call. Once the server's conference reports its entity the base call is transferred there.
class ConnectingMrs final : public MovingToRecording {
public:
    using MovingToRecording::MovingToRecording;

    void Entry() override;
    void OnStateChanged(const ChannelPtr& channel) override;

protected:
    const wchar_t* Name() const override { return L"ConnectingMRS"; }
};

}  // namespace mdl
