#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/sounddevices.h"
#include "pulsepeer.h"
#include "support/childprocess.h"
#include "support/pulseaudioserver.h"
#include "support/runcommand.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"
#include "support/waituntil.h"
#include "toneanalysis.h"
#include "voiceengine/dynwebrtc.h"
#include "voiceengine/itransport.h"
#include "voiceengine/pulseaudiodevice.h"
#include "voiceengine/voebase.h"
#include "voiceengine/voecodec.h"
#include "voiceengine/voehardware.h"
#include "voiceengine/voenetwork.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RunCommand;
using voe::DynWebRtc;

constexpr int kDeviceRate = voe::PulseAudioDevice::kRateHz;

// A private server with a second sink ("OtherSink") and a microphone ("ToneMic") that hears
// whatever is played into "tone_sink": a remapped monitor is an ordinary source.
class PulseDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        otherSinkModule_ = voetest::LoadPulseModule(
            "module-null-sink sink_name=other_sink sink_properties=device.description="
            "OtherSink");
        voetest::LoadPulseModule(
            "module-null-sink sink_name=tone_sink sink_properties=device.description=ToneSink");
        voetest::LoadPulseModule(
            "module-remap-source source_name=tone_mic master=tone_sink.monitor "
            "source_properties=device.description=ToneMic");
    }

    testsupport::PulseAudioServer server_;
    testsupport::TempDir dir_;
    std::string otherSinkModule_;
};

TEST_F(PulseDeviceTest, ListsTheDevicesAsThePlatformDoes) {
    voe::PulseAudioDevice device;
    ASSERT_EQ(device.Init(), 0);
    const auto outputs = voetest::DeviceNames(device, true);
    const auto inputs = voetest::DeviceNames(device, false);
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs.front(), "System default device");
    EXPECT_EQ(inputs.front(), "System default device");
    EXPECT_EQ(voetest::DeviceIndex(device, false, "ToneMic") > 0, true);
    for (const auto& name : inputs) EXPECT_EQ(name.find("Monitor"), std::string::npos) << name;

    // The platform lists the same devices under the same names, in the same order.
    std::vector<std::string> platformOutputs{"System default device"};
    for (const auto& [index, name] : wave::GetOutputDevices())
        platformOutputs.push_back(std::string(name.begin(), name.end()));
    std::vector<std::string> platformInputs{"System default device"};
    for (const auto& [index, name] : wave::GetInputDevices())
        platformInputs.push_back(std::string(name.begin(), name.end()));
    EXPECT_EQ(outputs, platformOutputs);
    EXPECT_EQ(inputs, platformInputs);

    std::string name;
    EXPECT_EQ(device.PlayoutDeviceName(static_cast<int>(outputs.size()), name), -1);
    EXPECT_EQ(device.SetPlayoutDevice(-1), -1);
    EXPECT_EQ(device.SetRecordingDevice(static_cast<int>(inputs.size())), -1);
}

TEST(PulseDeviceWithoutServer, InitFailsAndTheEngineFallsBackToTheNullDevice) {
    testsupport::TempDir dir;
    testsupport::ScopedEnv env;
    env.Set("PULSE_SERVER", "unix:" + (dir.Path() / "nothing").string());
    voe::PulseAudioDevice device;
    EXPECT_EQ(device.Init(), -1);
    EXPECT_EQ(device.PlayoutDevices(), 0);
    EXPECT_EQ(device.StartPlayout(), -1);

    voe::VoiceEngine* engine = DynWebRtc::CreateVoiceEngine();
    {
        auto base = DynWebRtc::GetBaseInterface(engine);
        auto hardware = DynWebRtc::GetHardwareInterface(engine);
        ASSERT_EQ(base->Init(), 0);
        char name[128];
        ASSERT_EQ(hardware->GetPlayoutDeviceName(0, name, nullptr), 0);
        EXPECT_STREQ(name, "Null device");
        EXPECT_EQ(base->Terminate(), 0);
    }
    EXPECT_TRUE(DynWebRtc::DeleteVoiceEngine(engine, false));
}

// Records a sink's monitor into a raw file while it lives.
class MonitorRecording {
public:
    MonitorRecording(const std::filesystem::path& file, const std::string& sink)
        : file_(file),
          process_({.argv = {"parec", "--raw", "-d", sink + ".monitor", "--rate=48000",
                             "--channels=1", "--format=s16le", "--latency-msec=20"},
                    .outputFile = file}) {}

    // The 1 kHz component of the last `seconds` recorded so far, as RMS amplitude.
    double ToneOfLast(double seconds) {
        std::ifstream in(file_, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        const std::size_t samples = bytes.size() / 2;
        const auto wanted = static_cast<std::size_t>(seconds * kDeviceRate);
        if (samples < wanted) return 0;
        const auto* data = reinterpret_cast<const std::int16_t*>(bytes.data());
        return voetest::GoertzelRms(data + samples - wanted, wanted, kDeviceRate, 1000.0);
    }

private:
    std::filesystem::path file_;
    testsupport::ChildProcess process_;
};

// Capture from ToneMic on engine A, RTP to engine B, B's playout on a sink: the tone is heard
// on that sink's monitor, through a device switch and the loss of the selected sink.
TEST_F(PulseDeviceTest, CarriesACallThroughADeviceSwitchAndTheLossOfTheSink) {
    const auto tone = dir_.Path() / "tone.wav";
    voetest::WriteToneWav(tone, kDeviceRate, 1000.0, 8000.0, 120.0);
    testsupport::ChildProcess player({.argv = {"paplay", "-d", "tone_sink", tone.string()}});

    voe::PulseAudioDevice deviceA;
    voe::PulseAudioDevice deviceB;
    voetest::PulsePeer a(deviceA);
    voetest::PulsePeer b(deviceB);
    voetest::DirectTransport toB(*b.network, b.channel);
    ASSERT_EQ(a.network->RegisterExternalTransport(a.channel, toB), 0);
    ASSERT_EQ(a.codec->SetSendCodec(a.channel, a.Codec("PCMU", 8000)), 0);
    ASSERT_EQ(deviceA.SetRecordingDevice(voetest::DeviceIndex(deviceA, false, "ToneMic")), 0);
    ASSERT_EQ(deviceB.SetPlayoutDevice(voetest::DeviceIndex(deviceB, true, "TestSink")), 0);
    ASSERT_EQ(b.base->StartReceive(b.channel), 0);
    ASSERT_EQ(b.base->StartPlayout(b.channel), 0);
    ASSERT_EQ(a.base->StartSend(a.channel), 0);
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return deviceA.RecordingDeviceInUse() == "tone_mic"; }, 20s));

    MonitorRecording onTest(dir_.Path() / "test.raw", "test_sink");
    MonitorRecording onOther(dir_.Path() / "other.raw", "other_sink");
    EXPECT_TRUE(testsupport::WaitUntil([&] { return onTest.ToneOfLast(1.0) > 1000.0; }, 30s))
        << "tone on TestSink: " << onTest.ToneOfLast(1.0);
    EXPECT_EQ(deviceB.PlayoutDeviceInUse(), "test_sink");

    // Switch while the call runs.
    ASSERT_EQ(deviceB.SetPlayoutDevice(voetest::DeviceIndex(deviceB, true, "OtherSink")), 0);
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return deviceB.PlayoutDeviceInUse() == "other_sink"; }, 20s));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return onOther.ToneOfLast(1.0) > 1000.0; }, 30s))
        << "tone on OtherSink: " << onOther.ToneOfLast(1.0);

    // The selected sink goes away: playout goes on on the default sink.
    ASSERT_TRUE(RunCommand({"pactl", "unload-module", otherSinkModule_}).Succeeded());
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return deviceB.PlayoutDeviceInUse() == "test_sink"; }, 20s))
        << deviceB.PlayoutDeviceInUse();
    EXPECT_TRUE(deviceB.Playing());
    const int sentBefore = toB.packets;
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return toB.packets > sentBefore + 100 && onTest.ToneOfLast(1.0) > 1000.0; }, 30s))
        << "tone on TestSink after the loss: " << onTest.ToneOfLast(1.0);

    a.network->DeRegisterExternalTransport(a.channel);
}

// "System default device" names no device: the stream follows the server's default.
TEST_F(PulseDeviceTest, TheDefaultDeviceFollowsTheServersDefault) {
    voe::PulseAudioDevice device;
    ASSERT_EQ(device.Init(), 0);
    ASSERT_TRUE(RunCommand({"pactl", "set-default-sink", "test_sink"}).Succeeded());
    ASSERT_EQ(device.SetPlayoutDevice(0), 0);
    ASSERT_EQ(device.StartPlayout(), 0);
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return device.PlayoutDeviceInUse() == "test_sink"; }, 20s));
    ASSERT_TRUE(RunCommand({"pactl", "set-default-sink", "other_sink"}).Succeeded());
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return device.PlayoutDeviceInUse() == "other_sink"; }, 20s))
        << device.PlayoutDeviceInUse();
    EXPECT_EQ(device.StopPlayout(), 0);
    EXPECT_FALSE(device.Playing());
}

}  // namespace
