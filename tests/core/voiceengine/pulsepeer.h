#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "engineinterfaces.h"
#include "voiceengine/itransport.h"
#include "voiceengine/pulseaudiodevice.h"
#include "voiceengine/voenetwork.h"

namespace voetest {

// Loads a module into the test's PulseAudio server (PULSE_SERVER); returns its index. The
// arguments are split at blanks.
std::string LoadPulseModule(const std::string& arguments);

// The playout (`output`) or recording device names of a device, by index.
std::vector<std::string> DeviceNames(voe::PulseAudioDevice& device, bool output);
// The index of the device named `name` (fails the test when there is none).
int DeviceIndex(voe::PulseAudioDevice& device, bool output, const std::string& name);

// Hands what one engine's channel sends straight to another engine's channel.
class DirectTransport final : public voe::ITransport {
public:
    DirectTransport(voe::VoENetwork& to, int channel) : to_(to), channel_(channel) {}
    int SendPacket(int channel, const void* data, std::size_t len) override;
    int SendRTCPPacket(int channel, const void* data, std::size_t len) override;
    std::atomic<int> packets{0};

private:
    voe::VoENetwork& to_;
    const int channel_;
};

// One engine on the sound server with one channel.
struct PulsePeer : EngineInterfaces {
    explicit PulsePeer(voe::PulseAudioDevice& device);

    voe::PulseAudioDevice& device;
    int channel = -1;
};

}  // namespace voetest
