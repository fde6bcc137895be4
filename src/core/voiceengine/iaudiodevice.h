#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "voiceengine/iaudiotransport.h"

namespace voe {

// One audio device behind one interface: the sound server's, and the null and file devices.
// Configured on the engine thread; it calls the registered transport from its own thread.
// Every call returns 0 or -1.
class IAudioDevice {
public:
    virtual ~IAudioDevice() = default;

    // Null unregisters; on return no callback into the previous transport is running.
    virtual int RegisterAudioCallback(IAudioTransport* transport) = 0;
    virtual int Init() = 0;
    virtual int Terminate() = 0;

    virtual int PlayoutDevices() = 0;
    virtual int RecordingDevices() = 0;
    virtual int PlayoutDeviceName(int index, std::string& nameUtf8) = 0;
    virtual int RecordingDeviceName(int index, std::string& nameUtf8) = 0;
    virtual int SetPlayoutDevice(int index) = 0;
    virtual int SetRecordingDevice(int index) = 0;

    virtual int StartPlayout() = 0;
    virtual int StopPlayout() = 0;
    virtual bool Playing() const = 0;
    virtual int StartRecording() = 0;
    virtual int StopRecording() = 0;
    virtual bool Recording() const = 0;

    // Fixed from Init on.
    virtual int PlayoutSampleRate() const = 0;
    virtual int RecordingSampleRate() const = 0;

    // The time a played sample takes to come back as a recorded one through the device, as far
    // as the device knows (its playout and recording latency), for the echo canceller. Any thread.
    virtual int EchoPathDelayMs() const { return 0; }
};

}  // namespace voe
