// Hold and resume against real peers: the call channel on the real SIP stack (TCP on loopback),
// SDP channel and voice engine (file devices on a real-time clock) calls SIPp, which plays the far
// end and, for music on hold, the music-on-hold server streaming RTP.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/calls/callsdpchannel.h"
#include "engine/calls/ialerthandler.h"
#include "engine/calls/localcallchannel.h"
#include "engine/calls/silentalerthandler.h"
#include "engine/media/imediaaccount.h"
#include "engine/media/sdpchannel.h"
#include "engine/media/voiceengine.h"
#include "engine/remotesettings/remotesettings.h"
#include "fakecallmanager.h"
#include "mediacalldriver.h"
#include "quietcallkit.h"
#include "sip_manager/ua/answermode.h"
#include "sip_manager/ua/appdialogsetfactory.h"
#include "sip_manager/ua/invitesessionhandler.h"
#include "sip_manager/ua/sessionfactory.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/userprofile.h"
#include "support/fakeuseraccount.h"
#include "support/freeport.h"
#include "support/loopbackudpsocket.h"
#include "support/memorysettingsmanager.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "toneanalysis.h"
#include "voiceengine/fileaudiodevice.h"
#include "voiceengine/realtimeaudioclock.h"

namespace {

using namespace std::chrono_literals;
using State = mdl::ILocalCallChannel::State;

// Counts the RTP packets that reach one loopback UDP port.
class RtpCounter {
public:
    std::uint16_t Port() const { return socket_.Port(); }
    // Reads what has arrived; the number of RTP packets so far.
    int Count() {
        pollfd ready{socket_.Fd(), POLLIN, 0};
        while (poll(&ready, 1, 0) == 1) {
            std::uint8_t packet[1500];
            const ssize_t n = recv(socket_.Fd(), packet, sizeof packet, 0);
            if (n > 12 && (packet[0] & 0xC0) == 0x80) ++count_;
        }
        return count_;
    }

private:
    testsupport::LoopbackUdpSocket socket_;
    int count_ = 0;
};

class HoldSippTest : public testing::Test, public mdl::IMediaAccount, public mdl::ISipEngine {
protected:
    // What SIPp found wrong ("-trace_err"), for the failure messages.
    std::string SippErrors() const {
        std::string out;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
            if (entry.path().string().ends_with("_errors.log")) {
                std::ifstream in(entry.path());
                out += std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        return out;
    }

    void SetUp() override {
        agent_ = mediatest::StartLoopbackAgent();
        settings_.Seed(L"/general/test-mode-gips-minimum-cpu", L"1");
        voetest::WriteToneWav(dir_.Path() / "ours.wav", 8000, 600, 10000, 30);
        profile_->setDefaultFrom(sip::NameAddr("sip:alice@127.0.0.1"));
        factory_ = std::make_unique<mdl::SessionFactory>(*this, &agent_->GetDum());
        handler_ = std::make_unique<mdl::InviteSessionHandler>(*factory_, &agent_->GetDum());
        agent_->GetDum().setAppDialogSetFactory(std::make_unique<mdl::AppDialogSetFactory>(*this));
        agent_->GetDum().setInviteSessionHandler(handler_.get());
        manager_ = std::make_unique<holdtest::FakeCallManager>(*factory_);
    }
    void TearDown() override {
        call_.reset();
        engine_.reset();
        device_.reset();
        handler_.reset();
        factory_.reset();
        agent_.reset();
    }

    std::string GetLocalIp() override { return "127.0.0.1"; }
    std::shared_ptr<mdl::Session> CreateOutgoingSession(const sip::NameAddr& target) override {
        return factory_->CreateOutgoing(target, profile_);
    }
    std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage&) override {
        return profile_;
    }

    // A call to the SIPp far end on `port`, with music on hold from `musicPort` when given.
    void CallSipp(std::uint16_t port, std::uint16_t musicPort = 0) {
        std::string configuration =
            "<user-info><configuration-settings><codecs>"
            "<codec name=\"PCMU\"/></codecs>";
        if (musicPort != 0)
            configuration += "<music-on-hold-uri>sip:moh@127.0.0.1:" + std::to_string(musicPort) +
                             ";transport=tcp</music-on-hold-uri>";
        remote_ = std::make_shared<mdl::RemoteSettings>(configuration +
                                                        "</configuration-settings></user-info>");
        account_.SetRemoteSettings(remote_);
        account_.SetIdentity(L"test", profile_);
        device_ = std::make_unique<voe::FileAudioDevice>(
            clock_, voe::FileAudioDevice::Options{.input = dir_.Path() / "ours.wav"});
        engine_ = std::make_shared<mdl::VoiceEngine>(&settings_, remote_.get(), device_.get());
        auto sdp = std::make_unique<mdl::SdpChannel>(
            *this, engine_,
            sip::NameAddr("sip:bob@127.0.0.1:" + std::to_string(port) + ";transport=tcp"), nullptr,
            mdl::kRtpSendRecv, mdl::AnswerMode::Normal, mdl::kSrtpNone);
        call_ = std::make_shared<mdl::LocalCallChannel>(
            L"1", account_, std::make_shared<mdl::SilentAlertHandler>(),
            std::make_unique<mdl::CallSdpChannel>(std::move(sdp), engine_), false);
        call_->SetLocalCallManager(manager_.get());
        connections_ = {
            call_->ConnectStateChanged([this](const mdl::ILocalCallChannel::ChannelPtr& c) {
                states_.push_back(c->GetState());
            }),
            call_->ConnectHoldFailed([this](mdl::ICallControl&) { ++holdFailures_; })};
        call_->InitOutgoing();
        ASSERT_TRUE(WaitFor(State::kConnected));
    }
    // Runs the GUI thread's work with its clock kept in step with real time (the peers are real
    // processes, and the call's and the stack's timers run on this loop), until `done`.
    bool Run(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
        for (auto waited = 0ms; waited < timeout; waited += 50ms) {
            if (gui_.RunUntil(done, 50ms)) return true;
            gui_.AdvanceBy(50ms);
        }
        return done();
    }
    // Whether the call reports `state` within the time-out.
    bool WaitFor(State state, std::chrono::milliseconds timeout = 20s) {
        return Run([&] { return call_->GetState() == state; }, timeout);
    }

    testsupport::TempDir dir_;
    testsupport::VirtualEventLoop gui_;
    std::unique_ptr<mdl::UserAgentStack> agent_;
    testsupport::MemorySettingsManager settings_;
    std::shared_ptr<sip::UserProfile> profile_ = std::make_shared<sip::UserProfile>();
    std::unique_ptr<mdl::SessionFactory> factory_;
    std::unique_ptr<mdl::InviteSessionHandler> handler_;
    std::unique_ptr<holdtest::FakeCallManager> manager_;
    voe::RealTimeAudioClock clock_;
    std::shared_ptr<mdl::RemoteSettings> remote_;
    std::unique_ptr<voe::FileAudioDevice> device_;
    std::shared_ptr<mdl::VoiceEngine> engine_;
    testsupport::FakeUserAccount account_{nullptr, settings_};
    std::shared_ptr<mdl::LocalCallChannel> call_;
    std::vector<mdl::ICallControl::Connection> connections_;
    std::vector<State> states_;
    int holdFailures_ = 0;
};

// The far end refuses the first hold with 491; the stack offers again and the hold completes.
TEST_F(HoldSippTest, AHoldRefusedWithRequestPendingIsRetriedThenResumed) {
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    auto sipp = testsupport::StartSippServer(SIPP_SCENARIO_DIR "/hold_glare_resume_uas.xml",
                                             dir_.Path(), port, {"-timeout", "60s", "-trace_err"});
    CallSipp(port);
    call_->HoldClick();
    ASSERT_TRUE(WaitFor(State::kOnHold)) << SippErrors();
    EXPECT_EQ(holdFailures_, 0) << "glare is not a failure";
    EXPECT_TRUE(call_->IsMicrophoneMuted());
    call_->ResumeClick();
    ASSERT_TRUE(WaitFor(State::kConnected)) << SippErrors();
    EXPECT_FALSE(call_->IsMicrophoneMuted());
    call_->HangupClick();
    Run([&] { return !sipp->IsRunning(); }, 30s);
    EXPECT_EQ(sipp->Wait(1s), 0) << SippErrors();
}

struct RefusalCase {
    const char* name;
    const char* peerHold;
};

class HoldRefusedSippTest : public HoldSippTest, public testing::WithParamInterface<RefusalCase> {};

// A refused hold is reported and the call goes on; the far end's own hold shows as Remote hold.
TEST_P(HoldRefusedSippTest, ARefusedHoldIsReportedAndTheFarEndsHoldShown) {
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    auto sipp = testsupport::StartSippServer(
        SIPP_SCENARIO_DIR "/hold_refused_far_end_holds_uas.xml", dir_.Path(), port,
        {"-key", "peerhold", GetParam().peerHold, "-timeout", "60s", "-trace_err"});
    CallSipp(port);
    call_->HoldClick();
    ASSERT_TRUE(Run([&] { return holdFailures_ == 1; })) << SippErrors();
    EXPECT_EQ(call_->GetState(), State::kConnected);
    EXPECT_TRUE(call_->CanHold());
    ASSERT_TRUE(WaitFor(State::kRemoteHold)) << SippErrors();
    EXPECT_EQ(call_->GetStateText(), L"Remote hold");
    EXPECT_FALSE(call_->CanHold());
    ASSERT_TRUE(WaitFor(State::kConnected)) << SippErrors();
    ASSERT_TRUE(WaitFor(State::kTerminated)) << SippErrors();
    Run([&] { return !sipp->IsRunning(); }, 30s);
    EXPECT_EQ(sipp->Wait(1s), 0) << SippErrors();
}

INSTANTIATE_TEST_SUITE_P(Refusals, HoldRefusedSippTest,
                         testing::Values(RefusalCase{"ThenSendonly", "sendonly"},
                                         RefusalCase{"ThenInactive", "inactive"}),
                         [](const auto& info) { return info.param.name; });

// The music-on-hold server's RTP reaches the far end's media port while the call is held, and
// stops coming when the call is resumed.
TEST_F(HoldSippTest, HeldWithMusicTheFarEndHearsTheServerUntilTheResume) {
    voetest::WriteMuLawToneWav(dir_.Path() / "music.wav", 400, 8000, 3);
    RtpCounter farEndMedia;
    const std::uint16_t farPort = testsupport::FreeLoopbackPort();
    const std::uint16_t musicPort = testsupport::FreeLoopbackPort();
    auto far = testsupport::StartSippServer(
        SIPP_SCENARIO_DIR "/moh_far_end_uas.xml", dir_.Path(), farPort,
        {"-key", "mediaport", std::to_string(farEndMedia.Port()), "-timeout", "60s", "-trace_err"});
    auto music = testsupport::StartSippServer(
        SIPP_SCENARIO_DIR "/moh_server_uas.xml", dir_.Path(), musicPort,
        {"-mi", "127.0.0.1", "-timeout", "60s", "-trace_err"});
    CallSipp(farPort, musicPort);
    const int before = farEndMedia.Count();
    call_->HoldClick();
    ASSERT_TRUE(WaitFor(State::kOnHold)) << SippErrors();
    ASSERT_TRUE(Run([&] { return farEndMedia.Count() > before + 50; }))
        << "the music did not reach the far end" << SippErrors();
    call_->ResumeClick();
    ASSERT_TRUE(WaitFor(State::kConnected)) << SippErrors();
    Run([&] { return !music->IsRunning(); }, 30s);
    EXPECT_EQ(music->Wait(1s), 0) << "the leg ended with the hold: " << SippErrors();
    call_->HangupClick();
    Run([&] { return !far->IsRunning(); }, 30s);
    EXPECT_EQ(far->Wait(1s), 0) << SippErrors();
}

}  // namespace
