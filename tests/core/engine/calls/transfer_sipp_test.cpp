// Transfers and DTMF of a call through the whole stack against SIPp on loopback TCP: the call
// channel on the real SDP channel and voice engine (a silent device), the usage manager and the
// call state machine on a virtual-time GUI loop, transactions and transports on the stack
// thread. Requests go straight to the SIPp addresses (no proxy).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/calls/callsdpchannel.h"
#include "engine/calls/ialerthandler.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/remoteid.h"
#include "engine/media/imediaaccount.h"
#include "engine/media/sdpchannel.h"
#include "engine/media/voiceengine.h"
#include "engine/remotesettings/remotesettings.h"
#include "sip_manager/ua/appdialogsetfactory.h"
#include "sip_manager/ua/invitesessionhandler.h"
#include "sip_manager/ua/isipengine.h"
#include "sip_manager/ua/referuac.h"
#include "sip_manager/ua/referuas.h"
#include "sip_manager/ua/session.h"
#include "sip_manager/ua/sessionfactory.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/sipstack.h"
#include "support/childprocess.h"
#include "support/fakeuseraccount.h"
#include "support/freeport.h"
#include "support/memorysettingsmanager.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "voiceengine/manualaudioclock.h"
#include "voiceengine/nullaudiodevice.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using State = mdl::ILocalCallChannel::State;

class QuietAlerts final : public mdl::IAlertHandler {
public:
    std::wstring GetAlertingSoundPath() override { return L"/nonexistent/ringback.wav"; }
    void PlayAutoAnswerSound() override {}
    void PlayHangupSound() override {}
    void RequestUserAttention() override {}
    void ShowMainWindow(bool) override {}
    void StartAlertRing() override {}
    void StartAlertRingInCall() override {}
    void StopAlerts() override {}
};

class TransferSippTest : public ::testing::Test, public mdl::ISipEngine, public mdl::IMediaAccount {
protected:
    void SetUp() override {
        sip::SipStackOptions options;
        options.dns.nameServers = [] { return std::string("127.0.0.1:9"); };
        agent_ = std::make_unique<mdl::UserAgentStack>(std::make_unique<sip::Security>(), options);
        agent_->GetStack().addTransport(sip::TransportType::TCP, 5060, sip::IpVersion::V4);
        sip::DialogUsageManager& dum = agent_->GetDum();
        sip::MasterProfile& master = *dum.getMasterProfile();
        for (sip::MethodTypes method : {sip::REFER, sip::NOTIFY, sip::INFO})
            master.addAllowedMethod(method);
        master.addSupportedMimeType(sip::NOTIFY, sip::Mime("message", "sipfrag"));
        dum.setAppDialogSetFactory(std::make_unique<mdl::AppDialogSetFactory>(*this));
        factory_ = std::make_unique<mdl::SessionFactory>(*this, &dum);
        handler_ = std::make_unique<mdl::InviteSessionHandler>(*factory_, &dum);
        dum.setInviteSessionHandler(handler_.get());
        dum.addClientSubscriptionHandler("refer", &referUac_);
        dum.addServerSubscriptionHandler("refer", &referUas_);
        profile_->setDefaultFrom(sip::NameAddr("sip:alice@lab.test"));
        settings_.Seed(L"/general/test-mode-gips-minimum-cpu", L"1");
        engine_ = std::make_shared<mdl::VoiceEngine>(&settings_, remote_.get(), &device_);
        agent_->Run();
    }

    void TearDown() override {
        call_.reset();
        agent_.reset();
    }

    // SIPp playing `scenario` on a free loopback port; returns that port.
    std::uint16_t StartSipp(const std::string& scenario,
                            const std::vector<std::string>& arguments = {}) {
        const std::uint16_t port = testsupport::FreeLoopbackPort();
        sipps_.push_back(testsupport::StartSippServer(std::string(SIPP_SCENARIO_DIR "/") + scenario,
                                                      dir_.Path(), port, arguments));
        return port;
    }
    testsupport::ChildProcess& Sipp(std::size_t index = 0) { return *sipps_.at(index); }
    std::string Logs() {
        std::string text;
        for (const auto& sipp : sipps_) text += sipp->LogTail() + "\n";
        return text;
    }

    // A call named `name` to Bob at the SIPp on `port`, not started yet.
    std::shared_ptr<mdl::LocalCallChannel> Place(std::uint16_t port, const std::wstring& name) {
        const sip::NameAddr bob("<sip:bob@127.0.0.1:" + std::to_string(port) + ";transport=tcp>");
        auto sdp =
            std::make_unique<mdl::SdpChannel>(*this, engine_, bob, nullptr, mdl::kRtpSendRecv,
                                              mdl::AnswerMode::Normal, mdl::kSrtpNone);
        return std::make_shared<mdl::LocalCallChannel>(
            name, account_, std::make_shared<QuietAlerts>(),
            std::make_unique<mdl::CallSdpChannel>(std::move(sdp), engine_), false);
    }

    // A call to Bob at the SIPp on `port`, started, everything it reports recorded.
    void CallBob(std::uint16_t port) {
        call_ = Place(port, L"1");
        connections_ = {
            call_->ConnectStateChanged([this](const mdl::ILocalCallChannel::ChannelPtr& c) {
                heard_.push_back("status " + std::to_string(c->GetState()));
            }),
            call_->ConnectTransferSucceeded(
                [this](mdl::ICallControl&) { heard_.push_back("transfer succeeded"); }),
            call_->ConnectTransferFailed(
                [this](mdl::ICallControl&) { heard_.push_back("transfer failed"); }),
            call_->ConnectTransferCompleted(
                [this](const mdl::ILocalCallChannel::ChannelPtr&, long code, const std::wstring&) {
                    heard_.push_back("completed " + std::to_string(code));
                })};
        call_->InitOutgoing();
    }

    bool Await(const std::string& line) {
        return gui_.RunUntil(
            [&] { return std::find(heard_.begin(), heard_.end(), line) != heard_.end(); }, 20s);
    }
    bool AwaitStatus(State status) { return Await("status " + std::to_string(status)); }
    // True when every SIPp ends with its scenario passed.
    bool AwaitSipps() {
        bool passed = true;
        for (const auto& sipp : sipps_) passed = sipp->Wait(20s) == 0 && passed;
        return passed;
    }

    std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage&) override {
        return profile_;
    }
    std::string GetLocalIp() override { return "127.0.0.1"; }
    std::shared_ptr<mdl::Session> CreateOutgoingSession(const sip::NameAddr& target) override {
        return factory_->CreateOutgoing(target, profile_);
    }

    const mdl::RemoteId kCarol{sip::NameAddr("<sip:carol@lab.test>"), false};
    testsupport::TempDir dir_;
    testsupport::VirtualEventLoop gui_;
    testsupport::MemorySettingsManager settings_;
    testsupport::FakeUserAccount account_{nullptr, settings_};
    voe::ManualAudioClock clock_;
    voe::NullAudioDevice device_{clock_, 8000};
    std::unique_ptr<mdl::RemoteSettings> remote_ = std::make_unique<mdl::RemoteSettings>(
        "<user-info><configuration-settings><codecs><codec name=\"PCMU\"/>"
        "</codecs></configuration-settings></user-info>");
    std::shared_ptr<mdl::VoiceEngine> engine_;
    std::shared_ptr<sip::UserProfile> profile_ = std::make_shared<sip::UserProfile>();
    mdl::ReferUac referUac_;
    mdl::ReferUas referUas_{600};
    std::unique_ptr<mdl::UserAgentStack> agent_;
    std::unique_ptr<mdl::SessionFactory> factory_;
    std::unique_ptr<mdl::InviteSessionHandler> handler_;
    std::vector<std::unique_ptr<testsupport::ChildProcess>> sipps_;
    std::shared_ptr<mdl::LocalCallChannel> call_;
    std::vector<mdl::ICallControl::Connection> connections_;
    Lines heard_;
};

// REFER, 202, NOTIFY "100 Trying", NOTIFY "200 OK" (terminated): the transferred call is hung
// up with BYE and reports success.
TEST_F(TransferSippTest, ABlindTransferEndsTheCallOnTheTargetsAnswer) {
    CallBob(StartSipp("refer_blind_notify_uas.xml"));
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << Logs();
    EXPECT_EQ(call_->TransferToNameAddrWithOptions(kCarol, false, true), 1);
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    // The BYE and the result go on the next tick.
    gui_.AdvanceBy(10ms);
    EXPECT_TRUE(AwaitSipps()) << Logs();
    EXPECT_EQ(heard_, (Lines{"status 0", "status 5", "status 15", "completed 0", "status 15",
                             "completed 100", "status 15", "completed 200", "status 10",
                             "status 16", "transfer succeeded"}));
}

// A 403 to the REFER: the call stays up on local hold, the failure reported; the far end hangs
// up later.
TEST_F(TransferSippTest, ARefusedReferKeepsTheCallAndReportsTheFailure) {
    CallBob(StartSipp("refer_refused_uas.xml"));
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << Logs();
    call_->TransferToNameAddrWithOptions(kCarol, false, true);
    ASSERT_TRUE(AwaitStatus(State::kOnHold)) << Logs();
    gui_.AdvanceBy(10ms);
    EXPECT_EQ(heard_.back(), "transfer failed");
    EXPECT_EQ(call_->GetStateText(), L"On Hold");
    ASSERT_TRUE(AwaitStatus(State::kDisconnected)) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// The far end transfers this side: 202 to its REFER, a new INVITE (with its Referred-By) to
// Carol, the NOTIFYs of Carol's answer back to the referrer, who then ends the old dialog;
// the call goes on with Carol.
TEST_F(TransferSippTest, AReferFromTheFarEndIsFollowedWithANewInvite) {
    const std::uint16_t carol = StartSipp("refer_target_uas.xml");
    CallBob(StartSipp("refer_from_peer_referrer_uas.xml",
                      {"-key", "carol", "127.0.0.1:" + std::to_string(carol)}));
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << Logs();
    heard_.clear();
    ASSERT_TRUE(AwaitStatus(State::kConnecting)) << Logs();
    // The left dialog's keeper takes over its reports on the next tick.
    gui_.AdvanceBy(10ms);
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << Logs();
    ASSERT_TRUE(call_->GetReferredBy().has_value());
    EXPECT_EQ(call_->GetReferredBy()->GetDisplayString(), L"Bob");
    // Carol hangs up; Bob's old dialog has gone with its BYE.
    ASSERT_TRUE(AwaitStatus(State::kDisconnected)) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
    EXPECT_EQ(call_->GetReferredSessionHandler(), nullptr);
}

// Attended transfer (RFC 5589): both calls are held, the first gets a REFER whose Refer-To
// names the second's dialog to replace (RFC 3891); the target's 200 in the NOTIFY ends the first
// call, and the second is hung up by its far end once replaced.
TEST_F(TransferSippTest, AnAttendedTransferRefersTheFirstCallToTheSecondWithReplaces) {
    const std::uint16_t transferee = StartSipp("refer_attended_transferee_uas.xml");
    const std::uint16_t target = StartSipp("refer_attended_target_uas.xml");
    auto other = Place(target, L"2");
    auto otherStates =
        other->ConnectStateChanged([this](const mdl::ILocalCallChannel::ChannelPtr& c) {
            heard_.push_back("other status " + std::to_string(c->GetState()));
        });
    other->InitOutgoing();
    ASSERT_TRUE(Await("other status 5")) << Logs();
    CallBob(transferee);
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << Logs();
    EXPECT_EQ(call_->TransferToChannel(other), mdl::ICallControl::Pending);
    ASSERT_TRUE(Await("other status 6")) << Logs();
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << Logs();
    gui_.AdvanceBy(10ms);
    EXPECT_EQ(heard_.back(), "transfer succeeded");
    ASSERT_TRUE(Await("other status 11")) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

// The far end asks for DTMF out of band and has no telephone-event: key 5 goes as an INFO.
TEST_F(TransferSippTest, DtmfGoesAsInfoWhenThePeerAsksForItOutOfBand) {
    CallBob(StartSipp("dtmf_info_uas.xml"));
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << Logs();
    EXPECT_TRUE(call_->SendDtmf(5));
    ASSERT_TRUE(AwaitStatus(State::kDisconnected)) << Logs();
    EXPECT_TRUE(AwaitSipps()) << Logs();
}

}  // namespace
