// The voice engine adapter over our real voice engine: the engine codec list and the provisioned
// codecs it negotiates with, audio processing by the settings, the uninitialised test mode,
// device selection by name, RTP ports on real sockets, and the trace routing.
#include "engine/media/voiceengine.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/settingschangeset.h"
#include "engine/media/gipsexception.h"
#include "engine/media/gipstrace.h"
#include "engine/remotesettings/remotesettings.h"
#include "orliskutils/logstatement.h"
#include "support/loopbackaddress.h"
#include "support/memorysettingsmanager.h"
#include "voiceengine/clockedaudiodevice.h"
#include "voiceengine/manualaudioclock.h"
#include "voiceengine/voeaudioprocessing.h"
#include "voiceengine/voebase.h"
#include "voiceengine/voeerrors.h"

namespace mdl {
namespace {

// A silent device with several named playout and recording devices that records which ones the
// engine selected.
class NamedDevices final : public voe::ClockedAudioDevice {
public:
    // One list of names serves both directions, so an index means the same device for playout and
    // for recording.
    NamedDevices(voe::IAudioClock& clock, std::vector<std::string> names)
        : ClockedAudioDevice(clock, "named"), names_(std::move(names)) {}

    int Init() override {
        SetRates(16000, 16000);
        return 0;
    }
    int PlayoutDevices() override { return static_cast<int>(names_.size()); }
    int RecordingDevices() override { return static_cast<int>(names_.size()); }
    int PlayoutDeviceName(int index, std::string& name) override { return Name(index, name); }
    int RecordingDeviceName(int index, std::string& name) override { return Name(index, name); }
    int SetPlayoutDevice(int index) override { return Select(index, playout); }
    int SetRecordingDevice(int index) override { return Select(index, recording); }

    // Index the engine last selected, or -1 while none has been accepted; the tests read these two
    // fields directly.
    int playout = -1;
    int recording = -1;

private:
    // An index outside the list gives -1 and leaves `name` as it was.
    int Name(int index, std::string& name) const {
        if (index < 0 || index >= static_cast<int>(names_.size())) return -1;
        name = names_[index];
        return 0;
    }
    // Can be const because it writes through `selected`, a reference to the `playout` or
    // `recording` member handed in by the caller. A bad index returns before the write, so an
    // earlier selection survives.
    int Select(int index, int& selected) const {
        if (index < 0 || index >= static_cast<int>(names_.size())) return -1;
        selected = index;
        return 0;
    }
    void FillCapture(std::int16_t* samples, std::size_t count) override {
        std::fill_n(samples, count, std::int16_t{0});
    }
    void ConsumePlayout(const std::int16_t*, std::size_t) override {}

    std::vector<std::string> names_;
};

// Both arguments are pasted in as raw XML without escaping, so callers must pass well-formed
// elements. The ports go beside the codecs element, not inside it.
std::string Provisioning(const std::string& codecs, const std::string& ports = "") {
    return "<user-info><configuration-settings>" + ports + "<codecs>" + codecs +
           "</codecs></configuration-settings></user-info>";
}

class VoiceEngineTest : public ::testing::Test {
protected:
    // The change set lives only for this call, so it is gone before the caller builds an engine on
    // `settings`.
    void Set(const std::wstring& key, int value) {
        SettingsChangeSet changes(settings, 0);
        changes.SetInt(key, value);
    }

    // Must stay declared before `device`, which is constructed with a reference to it and is
    // destroyed first.
    voe::ManualAudioClock clock;
    NamedDevices device{clock, {"Built-in Audio Analog Stereo", "USB Headset"}};
    testsupport::MemorySettingsManager settings;
};

TEST_F(VoiceEngineTest, NegotiatesWithTheEngineCodecsAndTheProvisionedNames) {
    RemoteSettings remote(
        Provisioning("<codec name=\"PCMU\"/><codec name=\"amr\"/><codec name=\"G722\"/>"));
    VoiceEngine engine(&settings, &remote, &device);

    std::vector<std::string> offered;
    for (const auto& c : engine.Negotiator().GetSupportedCodecs()) {
        offered.push_back(std::to_string(c.payloadType()) + " " + c.getName() + "/" +
                          std::to_string(c.getRate()));
    }
    // The order is not the provisioned one (PCMU, amr, G722), and the provisioned "amr" comes out
    // as "AMR". G722 shows 8000 because its RTP clock rate is 8000 although it samples at 16000.
    EXPECT_EQ(offered, (std::vector<std::string>{"9 G722/8000", "114 AMR/8000", "0 PCMU/8000"}));

    // The engine's record of PCMU, as the engine lists it, with the peer's payload type.
    EngineCodec pcmu;
    const sip::SdpCodec remotePcmu("PCMU", 8000, 0);
    ASSERT_TRUE(engine.Negotiator().FindEngineCodec(remotePcmu, pcmu));
    EXPECT_EQ(pcmu.plname, "PCMU");
    EXPECT_EQ(pcmu.plfreq, 8000);
    // 160 samples at 8000 Hz are 20 ms, and 8 bits for each of 8000 samples a second give the rate
    // of 64000 below.
    EXPECT_EQ(pcmu.pacsize, 160);
    EXPECT_EQ(pcmu.channels, 1u);
    EXPECT_EQ(pcmu.rate, 64000);
    ASSERT_EQ(engine.Negotiator().Suites().size(), 1u);
    EXPECT_EQ(engine.Negotiator().Suites()[0].suite, "AES_CM_128_HMAC_SHA1_80");
}

TEST_F(VoiceEngineTest, WithoutRemoteSettingsNothingIsOffered) {
    VoiceEngine engine(&settings, nullptr, &device);
    EXPECT_TRUE(engine.Negotiator().GetSupportedCodecs().empty());
    // The engine's own codec list does not depend on provisioning; only the offer does.
    EXPECT_FALSE(engine.EngineCodecs().empty());
}

TEST_F(VoiceEngineTest, AudioProcessingFollowsTheSettings) {
    struct Case {
        int minimumCpu;  // -1: keys absent
        int micGain;
        bool processing;
        bool agc;
    };
    // Absent keys act like {0, 1}. With minimum CPU 0, gain control runs for mic gain 1 but not
    // for 0 or 2, while echo and noise processing stay on. With minimum CPU 1 everything is off,
    // even though mic gain 1 asks for gain control.
    const Case cases[] = {
        {-1, -1, true, true}, {0, 1, true, true},   {0, 2, true, false},
        {0, 0, true, false},  {1, 1, false, false},
    };
    for (const Case& c : cases) {
        // A fresh store for each case, so that keys written by one case cannot reach the next; the
        // first case relies on both being absent.
        testsupport::MemorySettingsManager store;
        if (c.minimumCpu >= 0) {
            SettingsChangeSet changes(store, 0);
            changes.SetInt(L"/general/test-mode-gips-minimum-cpu", c.minimumCpu);
            changes.SetInt(L"/general/automatic-mic-gain", c.micGain);
        }
        VoiceEngine engine(&store, nullptr, &device);
        auto ap = engine.GetAudioProcessingInterface();
        bool ec = false, ns = false, agc = false;
        voe::EcModes ecMode{};
        voe::NsModes nsMode{};
        voe::AgcModes agcMode{};
        ap->GetEcStatus(ec, ecMode);
        ap->GetNsStatus(ns, nsMode);
        ap->GetAgcStatus(agc, agcMode);
        // The message prints the two expected flags, since a bare true/false mismatch would not
        // tell which row failed.
        EXPECT_EQ(ec, c.processing) << c.processing << c.agc;
        EXPECT_EQ(ns, c.processing);
        EXPECT_EQ(agc, c.agc);
        if (c.processing) {
            EXPECT_EQ(ecMode, voe::kEcAec);
        }
    }
    // No settings store: every stage off.
    VoiceEngine bare(nullptr, nullptr, &device);
    // Starts as true so that the check below passes only if GetEcStatus really wrote false.
    bool ec = true;
    voe::EcModes mode{};
    bare.GetAudioProcessingInterface()->GetEcStatus(ec, mode);
    EXPECT_FALSE(ec);
}

TEST_F(VoiceEngineTest, SelectsDevicesByNameOrTheirCutName) {
    // Longer than 31 characters: the device below carries only "Family 17h HD Audio Controller ",
    // trailing space included, and must still be found by the full name.
    const std::string longName = "Family 17h HD Audio Controller Analog Stereo";
    NamedDevices named(clock, {"Monitor", longName.substr(0, 31), "USB Headset"});
    VoiceEngine engine(&settings, nullptr, &named);

    // The first name picks the recording device and the second the playout device, hence playout 1
    // (the cut name) and recording 2 (the headset) below.
    engine.SetSoundDevices(
        {2, 1, 1}, {L"USB Headset", std::wstring(longName.begin(), longName.end()), L"ignored"});
    EXPECT_EQ(named.playout, 1);
    EXPECT_EQ(named.recording, 2);

    // A name no device has leaves the selection alone.
    engine.SetSoundDevices({0, 0, 0}, {L"Gone", L"Gone", L""});
    EXPECT_EQ(named.playout, 1);
    EXPECT_EQ(named.recording, 2);
}

TEST_F(VoiceEngineTest, TestModeLeavesTheEngineUninitialised) {
    Set(L"/general/test-mode-no-gips-init", 1);
    VoiceEngine engine(&settings, nullptr, &device);
    EXPECT_FALSE(engine.EngineCodecs().empty());
    EXPECT_EQ(engine.GetBaseInterface()->CreateChannel(), -1);
    try {
        engine.SetSoundDevices({}, {L"USB Headset", L"USB Headset", L""});
        // FAIL returns from the test rather than throwing, so the handler below sees only what
        // SetSoundDevices throws.
        FAIL() << "device selection on an uninitialised engine must fail";
    } catch (const GipsException& e) {
        EXPECT_STREQ(e.what(), "Can't GetNumOfPlayoutDevices");
        EXPECT_EQ(e.Code(), voe::kVeNotInited);
    }
}

TEST_F(VoiceEngineTest, InitialisedEngineRunsChannels) {
    VoiceEngine engine(&settings, nullptr, &device);
    const int channel = engine.GetBaseInterface()->CreateChannel();
    // Fatal on failure, because the channel number is used by the calls that follow.
    ASSERT_GE(channel, 0);
    EXPECT_EQ(engine.GetBaseInterface()->StartPlayout(channel), 0);
    EXPECT_GE(engine.GetSpeechInputLevel(), 0);
}

// Binds a UDP socket on loopback to `port`; -1 when taken.
struct Sockets {
    // Kept open until the struct is destroyed, so a port once bound stays taken for the rest of
    // the test.
    std::vector<int> fds;
    int lastErrno = 0;
    ~Sockets() {
        for (int fd : fds) close(fd);
    }
    int Bind(std::uint16_t port) {
        const int fd = testsupport::BindLoopbackUdp(port);
        if (fd < 0) {
            // Saved at once, since later library calls may overwrite errno; the test's `error`
            // callback hands this value to the engine.
            lastErrno = errno;
            return -1;
        }
        fds.push_back(fd);
        return 0;
    }
};

TEST_F(VoiceEngineTest, PortsComeFromTheProvisionedRangeAndRunOut) {
    // A range of its own, far from other tests' ports.
    RemoteSettings remote(Provisioning(
        "", "<rtp-start-port>61310</rtp-start-port><rtp-stop-port>61316</rtp-stop-port>"));
    Sockets sockets;
    const auto bind = [&sockets](std::uint16_t p) { return sockets.Bind(p); };
    const auto error = [&sockets] { return sockets.lastErrno; };
    std::vector<int> ports;
    {
        // This engine is gone before the second is built, but its port stays bound in `sockets`,
        // so the second engine has to end up on another one.
        VoiceEngine first(&settings, &remote, &device);
        ports.push_back(first.InitRecPort(bind, error));
    }
    VoiceEngine second(&settings, &remote, &device);
    ports.push_back(second.InitRecPort(bind, error));
    ports.push_back(second.InitRecPort(bind, error));
    // Sorted because the order in which ports are handed out is not part of the check. The range
    // 61310 to 61316 yields three ports two apart; the stop port itself is not used.
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(ports, (std::vector<int>{61310, 61312, 61314}));
    try {
        second.InitRecPort(bind, error);
        FAIL() << "every port of the range is bound";
    } catch (const GipsException& e) {
        EXPECT_STREQ(e.what(), "VoiceEngine::InitRecPort");
        // The code is the errno that the last refused Bind stored, passed on through the `error`
        // callback.
        EXPECT_EQ(e.Code(), EADDRINUSE);
    }
}

TEST(GipsTraceTest, KeepsApiCallLinesWithTheirLevelNames) {
    struct Case {
        int level;
        bool kept;
        int severity;
        const char* text;
    };
    // Lines are kept only when bit 0x0010 (API call) is set, so the last two rows are dropped. The
    // severity is that of the gravest bit: 0x001a is 0x10 + 0x08 + 0x02, critical and warning
    // together, and comes out as fatal. The number in the text is the whole level in decimal, 26
    // in that row.
    const Case cases[] = {
        {0x0010, true, orlisk::sev::trace,
         "webrtc::TraceLevel=16 (kTraceApiCall), traceString=Init()"},
        {0x0014, true, orlisk::sev::error,
         "webrtc::TraceLevel=20 (kTraceError,kTraceApiCall), traceString=Init()"},
        {0x001a, true, orlisk::sev::fatal,
         "webrtc::TraceLevel=26 (kTraceCritical,kTraceWarning,kTraceApiCall), traceString=Init()"},
        {0x1050, true, orlisk::sev::info,
         "webrtc::TraceLevel=4176 (kTraceInfo,kTraceApiCall,kTraceDefault), traceString=Init()"},
        {0x0812, true, orlisk::sev::warning,
         "webrtc::TraceLevel=2066 (kTraceWarning,kTraceDebug,kTraceApiCall), traceString=Init()"},
        {0x0004, false, 0, ""},
        {0x1000, false, 0, ""},
    };
    // Format is given length 6, which covers just "Init()"; the rest would appear in the text if
    // the length were ignored.
    const char message[] = "Init()and what follows the length";
    for (const Case& c : cases) {
        // Severity starts at -1, a value no row expects, so a kept line must have had it set. For
        // dropped lines the record is not examined.
        GipsTrace::Record record{-1, ""};
        EXPECT_EQ(GipsTrace::Format(c.level, message, 6, record), c.kept) << c.level;
        if (c.kept) {
            EXPECT_EQ(record.severity, c.severity) << c.level;
            EXPECT_EQ(record.text, c.text);
        }
    }
}

}  // namespace
}  // namespace mdl
