// libpulse as the sound layer opens it: each case runs in a process of its own, which starts
// without libpulse mapped, against the private test server.
#include "platform/audio/pulselibrary.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "audiotestenvironment.h"
#include "platform/audio/sounddevices.h"
#include "platform/linux/glibeventloop.h"
#include "support/mappedobjects.h"

using namespace std::chrono_literals;

namespace {

TEST(PulseLibraryTest, TheFirstDeviceListOpensLibpulseNotTheStart) {
    EXPECT_FALSE(testsupport::IsMapped("libpulse")) << "mapped before main";
    audiotest::ScopedModule sink(
        "module-null-sink sink_name=loading_sink sink_properties=device.description=LoadingSink");
    EXPECT_TRUE(audiotest::Loop().RunUntil(
        [] { return audiotest::IndexOf(wave::GetOutputDevices(), L"LoadingSink") >= 0; }, 5s));
    EXPECT_TRUE(testsupport::IsMapped("libpulse"));
}

TEST(PulseLibraryTest, EveryFunctionResolvesFromLibpulseAndFromNothingElse) {
    const wave::PulseLibrary pulse(wave::PulseLibrary::kFileName);
    EXPECT_STREQ(pulse.strerror(PA_ERR_TIMEOUT), "Timeout");
    try {
        wave::PulseLibrary notPulse("libc.so.6");
        ADD_FAILURE() << "the C library taken for libpulse";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "libc.so.6 has no function pa_channel_map_init_extend");
    }
}

}  // namespace
