#pragma once

#include "engineinterfaces.h"
#include "voiceengine/fileaudiodevice.h"
#include "voiceengine/manualaudioclock.h"

namespace voetest {

// One engine of a test call, on a file device driven by the test's clock, with one channel.
class EnginePeer : public EngineInterfaces {
public:
    EnginePeer(voe::IAudioClock& clock, voe::FileAudioDevice::Options device);
    ~EnginePeer();

    voe::FileAudioDevice device;
    int channel = -1;
};

}  // namespace voetest
