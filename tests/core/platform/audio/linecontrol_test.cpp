/*
 * Exercises volume and mute controls on a null sink and a null source that each test loads into
 * the shared server. Changes are made through the control or, as another program would, through
 * pactl, then read back directly or awaited as signals. Signals are gathered in vectors while the
 * loop runs, so a test must wait on the loop before it looks at them. The remaining tests cover
 * the refusals: no event loop, unknown indexes and monitor sources.
 */
#include "platform/audio/linecontrol.h"

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "audiotestenvironment.h"
#include "platform/audio/linux/pulsesounddevices.h"
#include "platform/audio/mixerexception.h"
#include "platform/audio/waveerrorinfo.h"
#include "platform/linux/glibeventloop.h"

using namespace std::chrono_literals;
using audiotest::IndexOf;
using audiotest::ScopedModule;

namespace {

// A null sink and a null source of the test's own, and the signals their line controls raised.
struct LineControlTest : ::testing::Test {
    LineControlTest()
        : sinkModule(
              "module-null-sink sink_name=line_sink sink_properties=device.description=LineSink"),
          sourceModule("module-null-source source_name=line_source description=LineSource"),
          sinkIndex(IndexOf(wave::PulseGetSoundDeviceNames(true), L"LineSink")),
          sourceIndex(IndexOf(wave::PulseGetSoundDeviceNames(false), L"LineSource")) {}

    std::unique_ptr<wave::LineControl> Create(bool output) {
        // The index must come from the list of the same direction, as sinks and sources are looked
        // up separately.
        auto control = wave::CreateLineControl(output, output ? sinkIndex : sourceIndex);
        connections.push_back(control->MuteChanged.connect([this](bool m) { mutes.push_back(m); }));
        connections.push_back(
            control->VolumeChanged.connect([this](int v) { volumes.push_back(v); }));
        return control;
    }

    bool Await(const std::function<bool()>& done) { return audiotest::Loop().RunUntil(done, 5s); }

    // The modules are declared before the indexes because the constructor looks the devices up by
    // name, which works only once they are loaded.
    ScopedModule sinkModule;
    ScopedModule sourceModule;
    int sinkIndex;
    int sourceIndex;
    std::vector<bool> mutes;
    std::vector<int> volumes;
    // Declared last and so destroyed first: the slots are disconnected before the vectors they
    // write to go away.
    std::vector<boost::signals2::scoped_connection> connections;
};

TEST_F(LineControlTest, EveryVolumeSetReadsBackUnchanged) {
    for (const bool output : {true, false}) {
        SCOPED_TRACE(output ? "sink" : "source");
        auto control = Create(output);
        EXPECT_TRUE(control->IsValid());
        for (int volume = 0; volume <= 255; ++volume) {
            control->SetVolume(volume);
            // Reads back at once, without running the loop, for all 256 levels, so an error in the
            // scaling to or from the server's units shows up at the exact level.
            ASSERT_EQ(control->GetVolume(), volume);
        }
    }
}

TEST_F(LineControlTest, MuteSetReadsBack) {
    for (const bool output : {true, false}) {
        auto control = Create(output);
        control->SetMute(true);
        EXPECT_TRUE(control->GetMute());
        control->SetMute(false);
        EXPECT_FALSE(control->GetMute());
    }
}

TEST_F(LineControlTest, SignalsReportOnlyWhatChangedOnce) {
    auto control = Create(true);
    control->SetVolume(100);
    ASSERT_TRUE(Await([&] { return !volumes.empty(); }));
    EXPECT_EQ(volumes, std::vector<int>{100});
    EXPECT_TRUE(mutes.empty());

    // Changes made elsewhere are reported the same way; setting what is already set is not.
    audiotest::Pactl("set-sink-volume line_sink " + std::to_string(100 * 65536 / 255 + 1));
    // The raw volume just set is 6553600 / 255 + 1 = 25701, which is about 100.002 on the 0 to 255
    // scale. The level is still 100, so no volume signal may follow.
    audiotest::Pactl("set-sink-mute line_sink 1");
    // The mute was changed after the volume, so waiting for its signal gives an unwanted volume
    // signal time to arrive before the final check.
    ASSERT_TRUE(Await([&] { return !mutes.empty(); }));
    control->SetMute(false);
    ASSERT_TRUE(Await([&] { return mutes.size() == 2; }));
    EXPECT_EQ(mutes, (std::vector<bool>{true, false}));
    EXPECT_EQ(volumes, std::vector<int>{100});
}

TEST_F(LineControlTest, VolumeKeepsTheBalanceAndReadsAmplifiedAsFull) {
    auto control = Create(true);
    audiotest::Pactl("set-sink-volume line_sink 100% 50%");
    // 51 of 255 is 20%, applied to the louder channel. The right channel was at half the left, so
    // it has to land on 10%.
    control->SetVolume(51);  // 20%
    const std::string levels = audiotest::Pactl("get-sink-volume line_sink");
    EXPECT_TRUE(std::regex_search(
        levels, std::regex("front-left: \\d+ /\\s+20%.*front-right: \\d+ /\\s+10%")))
        << levels;
    audiotest::Pactl("set-sink-volume line_sink 150%");
    // 150% would be about 382 on this scale; it reads as the maximum instead.
    EXPECT_EQ(control->GetVolume(), 255);
}

TEST_F(LineControlTest, NeedsAThreadWithAnEventLoop) {
    // The new thread has no event loop of its own, although the main thread does. Joining at once
    // keeps the captured fixture valid throughout.
    std::thread([&] {
        try {
            wave::CreateLineControl(true, sinkIndex);
            ADD_FAILURE() << "created";
        } catch (const MixerException& e) {
            EXPECT_EQ(*boost::get_error_info<wave::err_msg>(e),
                      "AEVCallback::Init, can't RegisterControlChangeNotify");
        }
    }).join();
}

TEST_F(LineControlTest, UnknownDevicesAreRefused) {
    for (const auto& [output, index] :
         {std::pair{true, 99999}, std::pair{false, 99999}, std::pair{true, -1}}) {
        try {
            wave::CreateLineControl(output, index);
            ADD_FAILURE() << index;
        } catch (const MixerException& e) {
            EXPECT_STREQ(e.what(), "VistaGetAudioEndpoint, unknown sound device id");
            // The exception's code carries the refused index, so 99999 and -1 both come back
            // unchanged.
            EXPECT_EQ(e.Code(), index);
        }
    }
}

TEST_F(LineControlTest, MonitorSourcesAreNoInputDevices) {
    // The monitor of our sink is a source the server lists, but no input device of ours.
    const std::string sources = audiotest::Pactl("list short sources");
    // The match holds iterators into the searched text, so `sources` has to be a named string that
    // outlives it.
    const std::smatch found = [&] {
        std::smatch m;
        std::regex_search(sources, m, std::regex("(\\d+)\\s+line_sink\\.monitor"));
        return m;
    }();
    ASSERT_FALSE(found.empty()) << sources;
    // The index is real and the server knows it, so this refusal is about the kind of source and
    // not about an unknown number.
    EXPECT_THROW(wave::CreateLineControl(false, std::stoi(found[1].str())), MixerException);
}

}  // namespace
