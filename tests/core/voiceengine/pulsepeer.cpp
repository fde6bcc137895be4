#include "pulsepeer.h"

#include <gtest/gtest.h>

#include "support/runcommand.h"

namespace voetest {

std::string LoadPulseModule(const std::string& arguments) {
    std::vector<std::string> argv{"pactl", "load-module"};
    std::string word;
    for (char c : arguments + " ") {
        if (c == ' ') {
            if (!word.empty()) argv.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    const auto result = testsupport::RunCommand(argv);
    EXPECT_TRUE(result.Succeeded()) << arguments << ": " << result.errors;
    std::string index = result.output;
    while (!index.empty() && (index.back() == '\n' || index.back() == ' ')) index.pop_back();
    return index;
}

std::vector<std::string> DeviceNames(voe::PulseAudioDevice& device, bool output) {
    std::vector<std::string> names;
    const int count = output ? device.PlayoutDevices() : device.RecordingDevices();
    for (int i = 0; i < count; ++i) {
        std::string name;
        EXPECT_EQ(output ? device.PlayoutDeviceName(i, name) : device.RecordingDeviceName(i, name),
                  0);
        names.push_back(name);
    }
    return names;
}

int DeviceIndex(voe::PulseAudioDevice& device, bool output, const std::string& name) {
    const auto names = DeviceNames(device, output);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no device " << name;
    return -1;
}

int DirectTransport::SendPacket(int, const void* data, std::size_t len) {
    to_.ReceivedRTPPacket(channel_, data, len, voe::PacketTime());
    ++packets;
    return static_cast<int>(len);
}

int DirectTransport::SendRTCPPacket(int, const void* data, std::size_t len) {
    to_.ReceivedRTCPPacket(channel_, data, len);
    return static_cast<int>(len);
}

PulsePeer::PulsePeer(voe::PulseAudioDevice& pulseDevice) : device(pulseDevice) {
    EXPECT_EQ(base->Init(&device), 0);
    channel = base->CreateChannel();
}

}  // namespace voetest
