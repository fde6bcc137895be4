#include "enginepeer.h"

#include <gtest/gtest.h>

namespace voetest {

EnginePeer::EnginePeer(voe::IAudioClock& clock, voe::FileAudioDevice::Options options)
    : device(clock, std::move(options)) {
    EXPECT_EQ(base->Init(&device), 0) << device.LastError();
    channel = base->CreateChannel();
    EXPECT_GE(channel, 0);
}

// The engine plays on the member device: it goes first.
EnginePeer::~EnginePeer() { Release(); }

}  // namespace voetest
