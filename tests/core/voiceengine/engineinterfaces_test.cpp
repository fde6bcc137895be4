// The engine's interfaces as the adapter uses them: the factory's reference counting, the codec
// list, failures as -1 with a last-error code, device names, version and trace lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engineinterfaces.h"
#include "support/waituntil.h"
#include "voiceengine/dynwebrtc.h"
#include "voiceengine/iaudioencoder.h"
#include "voiceengine/itracecallback.h"
#include "voiceengine/itransport.h"
#include "voiceengine/manualaudioclock.h"
#include "voiceengine/nullaudiodevice.h"
#include "voiceengine/voebase.h"
#include "voiceengine/voecodec.h"
#include "voiceengine/voedtmf.h"
#include "voiceengine/voeerrors.h"
#include "voiceengine/voefile.h"
#include "voiceengine/voehardware.h"
#include "voiceengine/voenetwork.h"
#include "voiceengine/voertprtcp.h"
#include "voiceengine/voiceengine.h"

namespace voetest {
namespace {

using voe::DynWebRtc;

// An engine on a null device and a manual clock, its interfaces held as the adapter holds them.
struct VoiceEngineInterfaces : ::testing::Test, EngineInterfaces {
    VoiceEngineInterfaces() : device(clock) {}
    // The engine plays on the member device: it goes first.
    ~VoiceEngineInterfaces() override { Release(); }

    voe::ManualAudioClock clock;
    voe::NullAudioDevice device;
};

struct NullTransport final : voe::ITransport {
    int SendPacket(int, const void*, std::size_t len) override { return static_cast<int>(len); }
    int SendRTCPPacket(int, const void*, std::size_t len) override { return static_cast<int>(len); }
};

TEST(VoiceEngineFactory, EngineOutlivesDeleteUntilTheLastInterfaceIsReleased) {
    voe::VoiceEngine* engine = voe::VoiceEngine::Create();
    voe::VoEBase* base = voe::VoEBase::GetInterface(engine);
    voe::VoiceEngine* handle = engine;
    EXPECT_FALSE(voe::VoiceEngine::Delete(handle));
    EXPECT_EQ(handle, nullptr);
    char version[1024];
    EXPECT_EQ(base->GetVersion(version), 0);  // still alive
    EXPECT_EQ(base->Release(), 0);            // and gone now (the sanitizer build checks)
}

TEST(VoiceEngineFactory, CopiesOfAnInterfaceReleaseItOnce) {
    voe::VoiceEngine* engine = DynWebRtc::CreateVoiceEngine();
    auto first = DynWebRtc::GetCodecInterface(engine);
    auto second = first;
    first.reset();
    EXPECT_GT(second->NumOfCodecs(), 0);
    second.reset();
    EXPECT_TRUE(DynWebRtc::DeleteVoiceEngine(engine, false));
    EXPECT_EQ(engine, nullptr);
}

TEST_F(VoiceEngineInterfaces, ListsItsCodecsWithTheNegotiatedPayloadTypes) {
    struct Expected {
        int pt;
        const char* name;
        int rate;
        std::size_t channels;
    };
    const std::vector<Expected> expected = {
        {120, "opus", 48000, 2}, {9, "G722", 16000, 1},
        {0, "PCMU", 8000, 1},    {8, "PCMA", 8000, 1},
        {13, "CN", 8000, 1},     {98, "CN", 16000, 1},
        {99, "CN", 32000, 1},    {106, "telephone-event", 8000, 1},
    };
    ASSERT_EQ(codec->NumOfCodecs(), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        voe::CodecInst inst;
        ASSERT_EQ(codec->GetCodec(static_cast<int>(i), inst), 0);
        EXPECT_EQ(inst.pltype, expected[i].pt);
        EXPECT_STREQ(inst.plname, expected[i].name);
        EXPECT_EQ(inst.plfreq, expected[i].rate);
        EXPECT_EQ(inst.channels, expected[i].channels);
    }
    voe::CodecInst inst;
    EXPECT_EQ(codec->GetCodec(static_cast<int>(expected.size()), inst), -1);
    EXPECT_EQ(base->LastError(), voe::kVeInvalidListNr);
}

TEST_F(VoiceEngineInterfaces, ChannelsNeedAnInitialisedEngine) {
    EXPECT_EQ(base->CreateChannel(), -1);
    EXPECT_EQ(base->LastError(), voe::kVeNotInited);
    ASSERT_EQ(base->Init(&device), 0);
    const int first = base->CreateChannel();
    const int second = base->CreateChannel();
    EXPECT_GE(first, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(base->DeleteChannel(first), 0);
    EXPECT_EQ(base->DeleteChannel(first), -1);
    EXPECT_EQ(base->LastError(), voe::kVeChannelNotValid);
}

// A call holds two channels (its network and its local one): the engine takes those of 64 calls
// at once, and refuses the next channel with its reason.
TEST_F(VoiceEngineInterfaces, HoldsTheChannelsOfSixtyFourCallsAtOnce) {
    ASSERT_EQ(base->Init(&device), 0);
    std::set<int> made;
    for (int i = 0; i < 2 * 64; ++i) {
        const int ch = base->CreateChannel();
        ASSERT_GE(ch, 0) << "channel " << i << ": error " << base->LastError();
        made.insert(ch);
    }
    EXPECT_EQ(made.size(), 2u * 64);
    EXPECT_EQ(base->CreateChannel(), -1);
    EXPECT_EQ(base->LastError(), voe::kVeTooManyChannels);
    for (const int ch : made) EXPECT_EQ(base->DeleteChannel(ch), 0);
}

TEST_F(VoiceEngineInterfaces, FailingOperationsReturnMinusOneAndSayWhy) {
    ASSERT_EQ(base->Init(&device), 0);
    const int ch = base->CreateChannel();
    voe::CodecInst bogus;
    std::strcpy(bogus.plname, "iLBC");
    bogus.plfreq = 8000;
    bogus.pltype = 102;
    bogus.pacsize = 240;
    voe::CodecInst oddPacket;
    codec->GetCodec(2, oddPacket);  // PCMU
    oddPacket.pacsize = 100;        // not whole 10 ms frames
    voe::CodecInst opus30;
    codec->GetCodec(0, opus30);
    opus30.pacsize = 1440;  // 30 ms: not an opus frame size
    unsigned int u = 0;

    struct Case {
        const char* what;
        std::function<int()> call;
        int error;
    };
    const std::vector<Case> cases = {
        {"unknown channel", [&] { return base->StartSend(ch + 7); }, voe::kVeChannelNotValid},
        {"negative channel", [&] { return base->StartPlayout(-1); }, voe::kVeChannelNotValid},
        {"codec not offered", [&] { return codec->SetSendCodec(ch, bogus); },
         voe::kVeInvalidPlname},
        {"packet size", [&] { return codec->SetSendCodec(ch, oddPacket); },
         voe::kVeInvalidPacketSize},
        {"opus frame size", [&] { return codec->SetSendCodec(ch, opus30); },
         voe::kVeCannotSetSendCodec},
        {"send without transport", [&] { return base->StartSend(ch); },
         voe::kVeNoExternalTransport},
        {"DTMF while not sending", [&] { return dtmf->SendTelephoneEvent(ch, 1, true, 400, 10); },
         voe::kVeNotSending},
        {"CN at 8000 Hz is static", [&] { return codec->SetSendCNPayloadType(ch, 100, 8000); },
         voe::kVeInvalidPlfreq},
        {"CN type not dynamic", [&] { return codec->SetSendCNPayloadType(ch, 13, 16000); },
         voe::kVeInvalidPlType},
        {"missing sound file",
         [&] { return file->StartPlayingFileLocally(ch, "/nonexistent/ring.wav", true); },
         voe::kVeBadFile},
        {"no peer report yet",
         [&] { return rtp->GetRemoteRTCPData(ch, u, u, u, u, nullptr, nullptr); },
         voe::kVeReceivePacketTimeout},
        {"device index", [&] { return hardware->SetPlayoutDevice(3); }, voe::kVeInvalidDevice},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_EQ(base->LastError(), c.error) << c.what;
    }
}

TEST_F(VoiceEngineInterfaces, RejectedDtmfLeavesTheChannelSending) {
    ASSERT_EQ(base->Init(&device), 0);
    const int ch = base->CreateChannel();
    NullTransport transport;
    ASSERT_EQ(network->RegisterExternalTransport(ch, transport), 0);
    ASSERT_EQ(base->StartSend(ch), 0);
    EXPECT_EQ(dtmf->SendTelephoneEvent(ch, 200, true, 400, 10), 0);  // any RFC 4733 code
    EXPECT_EQ(dtmf->SendTelephoneEvent(ch, 300, true, 400, 10), -1);
    EXPECT_EQ(dtmf->SendTelephoneEvent(ch, 1, true, 50, 10), -1);      // shorter than 100 ms
    EXPECT_EQ(dtmf->SendTelephoneEvent(ch, 200, false, 400, 10), -1);  // no tone for it in band
    EXPECT_EQ(base->LastError(), voe::kVeInvalidArgument);
    EXPECT_EQ(base->StopSend(ch), 0);
    EXPECT_EQ(network->DeRegisterExternalTransport(ch), 0);
}

TEST_F(VoiceEngineInterfaces, ReceivePayloadTypesMoveToTheRemoteNumbers) {
    ASSERT_EQ(base->Init(&device), 0);
    const int ch = base->CreateChannel();
    voe::CodecInst opus;
    codec->GetCodec(0, opus);
    EXPECT_EQ(codec->GetRecPayloadType(ch, opus), 0);
    EXPECT_EQ(opus.pltype, 120);
    opus.pltype = 111;
    ASSERT_EQ(codec->SetRecPayloadType(ch, opus), 0);
    opus.pltype = 0;
    ASSERT_EQ(codec->GetRecPayloadType(ch, opus), 0);
    EXPECT_EQ(opus.pltype, 111);
    voe::CodecInst event;
    codec->GetCodec(7, event);
    event.pltype = 101;
    ASSERT_EQ(codec->SetRecPayloadType(ch, event), 0);
    event.pltype = 0;
    ASSERT_EQ(codec->GetRecPayloadType(ch, event), 0);
    EXPECT_EQ(event.pltype, 101);
}

TEST_F(VoiceEngineInterfaces, NamesItsDevicesAndItself) {
    int count = 0;
    EXPECT_EQ(hardware->GetNumOfPlayoutDevices(count), -1);
    ASSERT_EQ(base->Init(&device), 0);
    ASSERT_EQ(hardware->GetNumOfPlayoutDevices(count), 0);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(hardware->GetNumOfRecordingDevices(count), 0);
    EXPECT_EQ(count, 1);
    char name[128];
    ASSERT_EQ(hardware->GetPlayoutDeviceName(0, name, nullptr), 0);
    EXPECT_STREQ(name, "Null device");
    EXPECT_EQ(hardware->SetAudioDeviceLayer(voe::kAudioWindowsCore), -1);  // after Init
    char version[1024];
    ASSERT_EQ(base->GetVersion(version), 0);
    EXPECT_NE(std::string(version).find("libopus"), std::string::npos) << version;
}

TEST(VoiceEngineDefaultDevice, SendsInRealTimeOnTheNullDevice) {
    // No device given: the engine opens its null device on a real-time clock.
    struct Counting final : voe::ITransport {
        int SendPacket(int, const void*, std::size_t len) override {
            ++packets;
            return static_cast<int>(len);
        }
        int SendRTCPPacket(int, const void*, std::size_t len) override {
            return static_cast<int>(len);
        }
        std::atomic<int> packets{0};
    } transport;
    voe::VoiceEngine* engine = DynWebRtc::CreateVoiceEngine();
    {
        auto base = DynWebRtc::GetBaseInterface(engine);
        auto network = DynWebRtc::GetNetworkInterface(engine);
        auto hardware = DynWebRtc::GetHardwareInterface(engine);
        ASSERT_EQ(hardware->SetAudioDeviceLayer(voe::kAudioWindowsCore), 0);
        ASSERT_EQ(base->Init(), 0);
        const int ch = base->CreateChannel();
        ASSERT_EQ(network->RegisterExternalTransport(ch, transport), 0);
        ASSERT_EQ(base->StartSend(ch), 0);
        EXPECT_TRUE(testsupport::WaitUntil([&] { return transport.packets >= 10; },
                                           std::chrono::seconds(20)));
        ASSERT_EQ(base->StopSend(ch), 0);
        ASSERT_EQ(network->DeRegisterExternalTransport(ch), 0);
        const int sent = transport.packets;
        EXPECT_EQ(base->Terminate(), 0);
        EXPECT_EQ(transport.packets, sent);
    }
    EXPECT_TRUE(DynWebRtc::DeleteVoiceEngine(engine, false));
}

TEST_F(VoiceEngineInterfaces, TraceLinesReachTheCallbackThroughTheFilter) {
    struct Collector final : voe::ITraceCallback {
        void Print(voe::TraceLevel level, const char* message, int length) override {
            std::lock_guard lock(mutex);
            lines.emplace_back(std::to_string(level) + " " + std::string(message, length));
        }
        std::mutex mutex;
        std::vector<std::string> lines;
    } collector;
    DynWebRtc::SetVoiceEngineTraceFilter(voe::kTraceApiCall);
    DynWebRtc::SetVoiceEngineTraceCallback(&collector);
    ASSERT_EQ(base->Init(&device), 0);
    base->CreateChannel();
    base->StartSend(99);  // an error line: filtered out
    DynWebRtc::SetVoiceEngineTraceCallback(nullptr);
    DynWebRtc::SetVoiceEngineTraceFilter(voe::kTraceDefault);
    bool created = false;
    for (const auto& line : collector.lines) {
        EXPECT_EQ(line.rfind("16 ", 0), 0u) << line;
        created = created || line.find("CreateChannel") != std::string::npos;
    }
    EXPECT_TRUE(created);
}

}  // namespace
}  // namespace voetest
