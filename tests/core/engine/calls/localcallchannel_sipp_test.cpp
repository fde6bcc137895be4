// Call set-up and release through the whole stack against SIPp on loopback TCP: the call channel
// on the real SDP channel and voice engine (a silent device), the usage manager and the call
// state machine on a virtual-time GUI loop, transactions and transports on the stack thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "callsippfixture.h"
#include "engine/calls/callsdpchannel.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/callfailureinfo.h"
#include "engine/media/sdpchannel.h"
#include "engine/media/voiceengine.h"
#include "sip_manager/ua/session.h"
#include "sip_manager/ua/sessionfactory.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/userprofile.h"
#include "support/childprocess.h"
#include "toneanalysis.h"

namespace {

using namespace std::chrono_literals;
using callstest::Lines;

class CallSippTest : public callstest::CallSippFixture {
protected:
    CallSippTest() : CallSippFixture({"PCMU", "telephone-event"}) {}

    void SetUp() override {
        CallSippFixture::SetUp();
        // The INVITEs SIPp sends over the registration's connection.
        newSession_ = factory_->ConnectNewSession(
            [this](const sip::SipMessage& invite, std::shared_ptr<mdl::Session> session) {
                auto sdp =
                    std::make_unique<mdl::SdpChannel>(*this, engine_, invite.header(sip::h_From),
                                                      session, mdl::kRtpSendRecv, mdl::kSrtpNone);
                Observe(std::make_shared<mdl::LocalCallChannel>(
                    L"0", account_, alerts_,
                    std::make_unique<mdl::CallSdpChannel>(std::move(sdp), engine_), L"", -1));
            });
    }
    void TearDown() override {
        newSession_.disconnect();
        CallSippFixture::TearDown();
    }

    // SIPp with `scenario`, the account's outbound proxy: the account's requests go to it.
    testsupport::ChildProcess& StartProxy(const std::string& scenario) {
        const std::uint16_t port = StartSipp(scenario);
        profile_->setClientOutboundEnabled(true);
        profile_->setRegId(1);
        profile_->setOutboundProxy(
            sip::Uri("sip:127.0.0.1:" + std::to_string(port) + ";transport=tcp"));
        return *sipps_.back();
    }

    // A call to Bob through the proxy, started.
    void CallBob() { Call(sip::NameAddr("<sip:bob@lab.test>")); }

    // Registers with SIPp, which then calls over the registration's connection (RFC 5626).
    void Register() {
        sip::DialogUsageManager& dum = agent_->GetDum();
        sip::DialogUsageManager::RegistrationOptions options;
        options.target = sip::NameAddr("sip:alice@lab.test");
        options.userProfile = profile_;
        dum.send(dum.makeRegistration(std::move(options)));
    }

    boost::signals2::connection newSession_;
};

using State = mdl::ILocalCallChannel::State;

// 180 then 200: Connecting, Alerting (the local ringback), Connected; the callee's BYE ends the
// call with its hang-up sound, and the call goes 2000 ms later.
TEST_F(CallSippTest, AnOutgoingCallRingsIsAnsweredAndIsHungUpByTheCallee) {
    auto& sipp = StartProxy("invite_answer_bye_uas.xml");
    CallBob();
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << sipp.LogTail();
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.LogTail();
    EXPECT_EQ(heard_, (Lines{"status 0", "status 1", "status 5", "status 11", "status 16"}));
    EXPECT_EQ(call_->GetStateText(), L"Disconnected");
    EXPECT_EQ(alerts_->heard, (Lines{"hangup"}));
    gui_.AdvanceBy(2000ms);
    EXPECT_EQ(heard_.back(), "stopped");
}

// 183 with SDP and RTP: the far end's media is heard from its first packet (EarlyMedia), a
// later 180 plays no ringback over it, and the answer connects the call, which is hung up
// here with BYE.
TEST_F(CallSippTest, EarlyMediaIsHeardUntilTheAnswerAndTheCallIsHungUpWithBye) {
    // A second of silence.
    voetest::WriteMuLawToneWav(dir_.Path() / "early-media.wav", 0, 0, 1);
    auto& sipp = StartProxy("invite_early_media_answer_uas.xml");
    CallBob();
    ASSERT_TRUE(AwaitStatus(State::kEarlyMedia)) << sipp.LogTail();
    EXPECT_TRUE(call_->IsMicrophoneMuted());
    ASSERT_TRUE(AwaitStatus(State::kConnected)) << sipp.LogTail();
    EXPECT_FALSE(call_->IsMicrophoneMuted());
    EXPECT_EQ(heard_, (Lines{"status 0", "status 2", "status 2", "status 5"}));
    call_->HangupClick();
    gui_.AdvanceBy(10ms);
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.LogTail();
    gui_.AdvanceBy(500ms);
    EXPECT_EQ(heard_.back(), "stopped");
}

// A final failure: Failed with the response kept; the call hangs itself up after 5 s.
TEST_F(CallSippTest, ARefusedCallFailsAndEndsItselfAfterFiveSeconds) {
    struct Row {
        const char* scenario;
        int code;
    };
    for (const Row& row : {Row{"invite_busy_uas.xml", 486}, Row{"invite_decline_uas.xml", 603}}) {
        SCOPED_TRACE(row.code);
        heard_.clear();
        auto& sipp = StartProxy(row.scenario);
        CallBob();
        ASSERT_TRUE(AwaitStatus(State::kFailed)) << sipp.LogTail();
        EXPECT_EQ(sipp.Wait(10s), 0) << sipp.LogTail();
        EXPECT_EQ(call_->GetStateText(), L"Failed");
        mdl::CallFailureInfo info;
        ASSERT_TRUE(call_->GetFailureInfo(info));
        EXPECT_EQ(info.code, row.code);
        gui_.AdvanceBy(4990ms);
        EXPECT_EQ(heard_, (Lines{"status 0", "status 4"}));
        gui_.AdvanceBy(20ms);
        EXPECT_EQ(heard_, (Lines{"status 0", "status 4", "status 16", "stopped"}));
    }
}

// Hanging up while the far end's early media plays cancels the INVITE.
TEST_F(CallSippTest, AHangupBeforeTheAnswerCancelsTheInvite) {
    auto& sipp = StartProxy("invite_early_media_cancelled_uas.xml");
    CallBob();
    ASSERT_TRUE(gui_.RunUntil([&] { return call_->IsMicrophoneMuted(); }, 20s)) << sipp.LogTail();
    call_->HangupClick();
    EXPECT_EQ(call_->GetStateText(), L"Disconnecting");
    gui_.AdvanceBy(10ms);
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.LogTail();
    EXPECT_EQ(alerts_->heard, (Lines{"hangup"}));
}

// The user declines a ringing call: 180, then 603 one tick later.
TEST_F(CallSippTest, ADeclinedIncomingCallIsRefusedWith603) {
    auto& sipp = StartProxy("register_invite_declined_uac.xml");
    Register();
    ASSERT_TRUE(AwaitStatus(State::kRinging)) << sipp.LogTail();
    EXPECT_EQ(alerts_->heard, (Lines{"ring"}));
    call_->Hangup();
    gui_.AdvanceBy(10ms);
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.LogTail();
    gui_.AdvanceBy(1000ms);
    EXPECT_EQ(heard_, (Lines{"status 3", "status 12", "status 16", "stopped"}));
}

// The caller gives up: the call ends silently with the default text.
TEST_F(CallSippTest, ACallerWhoCancelsEndsTheRingingCall) {
    auto& sipp = StartProxy("register_invite_cancelled_uac.xml");
    Register();
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << sipp.LogTail();
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.LogTail();
    EXPECT_EQ(heard_, (Lines{"status 3", "status 11", "status 16"}));
    EXPECT_EQ(call_->GetStateText(), L"Disconnected");
    EXPECT_EQ(alerts_->heard, (Lines{"ring", "stop"}));
}

// An answered call the caller ends with a BYE whose Reason names Q.850 cause 17.
TEST_F(CallSippTest, AnAnsweredCallEndedByTheCallerShowsTheReasonsCause) {
    auto& sipp = StartProxy("register_invite_answered_bye_reason_uac.xml");
    Register();
    ASSERT_TRUE(AwaitStatus(State::kRinging)) << sipp.LogTail();
    call_->Answer();
    ASSERT_TRUE(AwaitStatus(State::kTerminated)) << sipp.LogTail();
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.LogTail();
    EXPECT_EQ(heard_, (Lines{"status 3", "status 5", "status 11", "status 16"}));
    EXPECT_EQ(call_->GetStateText(), L"Busy");
    EXPECT_EQ(alerts_->heard, (Lines{"ring", "stop", "hangup"}));
}

}  // namespace
