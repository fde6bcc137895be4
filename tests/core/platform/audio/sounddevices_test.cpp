#include "platform/audio/sounddevices.h"

#include <gtest/gtest.h>
#include <pulse/def.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "audiotestenvironment.h"
#include "platform/audio/linux/pulsesounddevices.h"
#include "platform/audio/mixerexception.h"
#include "platform/linux/glibeventloop.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"

using namespace std::chrono_literals;
using audiotest::IndexOf;
using audiotest::ScopedModule;

namespace {

bool Lists(bool output, const std::wstring& name) {
    return IndexOf(output ? wave::GetOutputDevices() : wave::GetInputDevices(), name) >= 0;
}

bool AwaitListed(bool output, const std::wstring& name, bool listed = true) {
    return audiotest::Loop().RunUntil([&] { return Lists(output, name) == listed; }, 5s);
}

// Starts each test with a cache that matches the server, whatever earlier tests left in flight.
struct SoundDevices : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(audiotest::Loop().RunUntil(
            [] {
                return wave::GetOutputDevices() == wave::PulseGetSoundDeviceNames(true) &&
                       wave::GetInputDevices() == wave::PulseGetSoundDeviceNames(false);
            },
            5s));
    }
};

TEST_F(SoundDevices, ListsSinksAndSourcesByDescriptionWithoutMonitors) {
    // Descriptions are UTF-8 on the server and kept whole, however long.
    ScopedModule sink(
        "module-null-sink sink_name=listed_sink "
        "sink_properties=device.description=Listed-Sink-\u00fc-With-A-Name-Longer-Than-31-"
        "Characters");
    ScopedModule source("module-null-source source_name=listed_source description=ListedSource");
    ASSERT_TRUE(AwaitListed(true, L"Listed-Sink-\u00fc-With-A-Name-Longer-Than-31-Characters"));
    ASSERT_TRUE(AwaitListed(false, L"ListedSource"));
    EXPECT_FALSE(
        Lists(false, L"Monitor of Listed-Sink-\u00fc-With-A-Name-Longer-Than-31-Characters"));
    EXPECT_FALSE(Lists(true, L"ListedSource"));
    // New devices get higher indices than those before them.
    const auto outputs = wave::GetOutputDevices();
    EXPECT_EQ(IndexOf(outputs, L"Listed-Sink-\u00fc-With-A-Name-Longer-Than-31-Characters"),
              outputs.rbegin()->first);
}

TEST_F(SoundDevices, DefaultDeviceFollowsTheServer) {
    ScopedModule sink(
        "module-null-sink sink_name=default_sink sink_properties=device.description=DefaultSink");
    ASSERT_TRUE(AwaitListed(true, L"DefaultSink"));
    const std::string previous = audiotest::Pactl("get-default-sink");
    audiotest::Pactl("set-default-sink default_sink");
    EXPECT_TRUE(audiotest::Loop().RunUntil(
        [] {
            const auto outputs = wave::GetOutputDevices();
            return wave::GetDeviceIdOrFirst(outputs, -1) == IndexOf(outputs, L"DefaultSink");
        },
        5s));
    audiotest::Pactl("set-default-sink " + previous);
}

TEST_F(SoundDevices, MonitorPicksUpSinksLoadedAndUnloadedAtRunTime) {
    const auto before = wave::GetOutputDevices();
    ASSERT_FALSE(IndexOf(before, L"Hotplug") >= 0);
    {
        ScopedModule hotplug(
            "module-null-sink sink_name=hotplug sink_properties=device.description=Hotplug");
        // The server's event reaches the cache through the loop, so until the loop runs the
        // list is the cached one.
        EXPECT_EQ(wave::GetOutputDevices(), before);
        EXPECT_TRUE(AwaitListed(true, L"Hotplug"));
    }
    EXPECT_TRUE(AwaitListed(true, L"Hotplug", false));
    EXPECT_EQ(wave::GetOutputDevices(), before);
}

TEST_F(SoundDevices, FailClearlyWithoutAServerAndRecoverWithTheNext) {
    audiotest::StopServer();
    {
        testsupport::ScopedEnv env;
        env.Set("PULSE_SERVER", "unix:/nonexistent/pulse/native");
        EXPECT_THROW(wave::PulseGetSoundDeviceNames(true), MixerException);
        // The monitor learnt of the loss through the loop and enumerates again, which fails.
        EXPECT_TRUE(audiotest::Loop().RunUntil(
            [] {
                try {
                    wave::GetOutputDevices();
                    return false;
                } catch (const MixerException&) {
                    return true;
                }
            },
            5s));
        // Without the server no event marks the cache again, so each request tries afresh
        // rather than answer with the lost server's devices.
        EXPECT_THROW(wave::GetOutputDevices(), MixerException);
    }
    audiotest::StartServer();
    ScopedModule sink(
        "module-null-sink sink_name=after_restart sink_properties=device.description=AfterRestart");
    EXPECT_TRUE(AwaitListed(true, L"AfterRestart"));
}

TEST_F(SoundDevices, AServerThatNeverAnswersCostsABoundedWait) {
    // A socket that takes connections and never speaks.
    testsupport::TempDir dir;
    const auto path = (dir.Path() / "stuck").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    audiotest::StopServer();
    {
        testsupport::ScopedEnv env;
        env.Set("PULSE_SERVER", "unix:" + path);
        const auto start = std::chrono::steady_clock::now();
        try {
            wave::PulseGetSoundDeviceNames(true);
            ADD_FAILURE() << "listed";
        } catch (const MixerException& e) {
            EXPECT_EQ(e.Code(), PA_ERR_TIMEOUT);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    }
    // The stuck server is still there, but the next request goes to the server now named.
    audiotest::StartServer();
    EXPECT_NO_THROW(wave::PulseGetSoundDeviceNames(true));
    ::close(listener);
}

}  // namespace
