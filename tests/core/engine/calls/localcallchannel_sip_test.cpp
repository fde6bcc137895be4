// Incoming calls through the whole SIP side in process: raw SIP from the far end reaches the
// usage manager over a loopback transport, the call session reports it to the call channel,
// and what the call state machine makes the session send is read back as raw SIP. Virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/calls/localcallchannel.h"
#include "engine/calls/silentalerthandler.h"
#include "engine/core/callfailureinfo.h"
#include "invitesessionfixture.h"
#include "oneaccountengine.h"
#include "quietcallkit.h"
#include "sessiononlysdpchannel.h"
#include "sip_manager/ua/appdialogsetfactory.h"
#include "sip_manager/ua/invitesessionhandler.h"
#include "sip_manager/ua/session.h"
#include "sip_manager/ua/sessionfactory.h"
#include "sipstack/dum/userprofile.h"
#include "support/fakeuseraccount.h"
#include "support/memorysettingsmanager.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using callstest::SessionOnlySdpChannel;
using sipstacktest::PeerRequest;

class IncomingCallSipTest : public sipstacktest::InviteSessionFixture {
protected:
    IncomingCallSipTest() {
        dum.setAppDialogSetFactory(std::make_unique<mdl::AppDialogSetFactory>(engine));
        dum.setInviteSessionHandler(&callHandler);
        newSession = factory.ConnectNewSession(
            [this](const sip::SipMessage&, std::shared_ptr<mdl::Session> session) {
                call = std::make_shared<mdl::LocalCallChannel>(
                    L"0", account, std::make_shared<mdl::SilentAlertHandler>(),
                    std::make_unique<SessionOnlySdpChannel>(session), L"", -1);
                Observe();
            });
    }
    ~IncomingCallSipTest() override { newSession.disconnect(); }

    // A call to the far end, started.
    void CallOut() {
        call = std::make_shared<mdl::LocalCallChannel>(
            L"1", account, std::make_shared<mdl::SilentAlertHandler>(),
            std::make_unique<SessionOnlySdpChannel>([this] {
                return factory.CreateOutgoing(sip::NameAddr("<sip:peer@example.com>"), profile);
            }),
            false);
        Observe();
        call->InitOutgoing();
    }
    void Observe() {
        states = call->ConnectStateChanged([this](const mdl::ILocalCallChannel::ChannelPtr& c) {
            heard.push_back("status " + std::to_string(c->GetState()));
        });
        ended = call->ConnectOnStopped([this] { heard.push_back("stopped"); });
    }

    // The far end calls with an offer; the call rings.
    void CallIn() {
        PeerRequest invite;
        invite.body = sipstacktest::SdpText("192.0.2.9");
        receive(Text(invite));
        ASSERT_TRUE(call);
    }

    callstest::OneAccountEngine engine{profile};
    mdl::SessionFactory factory{engine, &dum};
    mdl::InviteSessionHandler callHandler{factory, &dum};
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{nullptr, settings};
    std::shared_ptr<mdl::LocalCallChannel> call;
    Lines heard;
    boost::signals2::connection newSession;
    mdl::ICallControl::Connection states, ended;
};

TEST_F(IncomingCallSipTest, AnOfferRingsWith180AndTheUsersDeclineSends603OnTheNextTick) {
    CallIn();
    EXPECT_EQ(sentSummary(), (Lines{"180 INVITE"}));
    EXPECT_EQ(heard, (Lines{"status 3"}));
    call->Hangup();
    EXPECT_EQ(heard, (Lines{"status 3", "status 12"}));
    EXPECT_TRUE(sentSummary().empty());
    advance(10ms);
    EXPECT_EQ(sentSummary(), (Lines{"603 INVITE"}));
    advance(1000ms);
    EXPECT_EQ(heard, (Lines{"status 3", "status 12", "status 16", "stopped"}));
}

TEST_F(IncomingCallSipTest, AnAnsweredCallEndsOnTheCallersBye) {
    CallIn();
    sentSummary();
    call->Answer();
    auto ok = take();
    ASSERT_EQ(sipstacktest::CodeOf(*ok), 200);
    receive(inDialog(*ok, "ACK", 1));
    EXPECT_EQ(call->GetStateText(), L"Connected");
    receive(inDialog(*ok, "BYE", 2));
    EXPECT_EQ(sentSummary(), (Lines{"200 BYE"}));
    EXPECT_EQ(heard, (Lines{"status 3", "status 5", "status 11", "status 16"}));
    EXPECT_EQ(call->GetTerminatedReason(), static_cast<int>(sip::TerminatedReason::RemoteBye));
    advance(2000ms);
    EXPECT_EQ(heard.back(), "stopped");
}

TEST_F(IncomingCallSipTest, AHangupFromInsideTheConnectedReportSendsByeAfterIt) {
    CallIn();
    sentSummary();
    auto hangUp = call->ConnectStateChanged([](const mdl::ILocalCallChannel::ChannelPtr& c) {
        if (c->GetState() == mdl::ILocalCallChannel::kConnected) c->HangupClick();
    });
    call->Answer();
    auto ok = take();
    receive(inDialog(*ok, "ACK", 1));
    EXPECT_EQ(heard, (Lines{"status 3", "status 5", "status 10", "status 16"}));
    advance(10ms);
    EXPECT_EQ(sentSummary(), (Lines{"BYE"}));
}

class OutgoingCallSipTest : public IncomingCallSipTest {};

TEST_F(OutgoingCallSipTest, AnAnsweredCallIsHungUpWithByeOnTheNextTick) {
    CallOut();
    auto invite = take();
    ASSERT_EQ(invite->methodStr(), "INVITE");
    receive(sipstacktest::ResponseTo(*invite, 180, "callee"));
    receive(sipstacktest::ResponseTo(*invite, 200, "callee", sipstacktest::SdpText("192.0.2.9")));
    EXPECT_EQ(sentSummary(), (Lines{"ACK"}));
    EXPECT_EQ(heard, (Lines{"status 0", "status 1", "status 5"}));
    call->HangupClick();
    EXPECT_TRUE(sentSummary().empty());
    advance(10ms);
    EXPECT_EQ(sentSummary(), (Lines{"BYE"}));
    advance(500ms);
    EXPECT_EQ(heard,
              (Lines{"status 0", "status 1", "status 5", "status 10", "status 16", "stopped"}));
}

TEST_F(OutgoingCallSipTest, AHangupWhileTheFarEndRingsCancelsTheInvite) {
    CallOut();
    auto invite = take();
    receive(sipstacktest::ResponseTo(*invite, 180, "callee"));
    call->Hangup();
    advance(10ms);
    EXPECT_EQ(sentSummary(), (Lines{"CANCEL"}));
    EXPECT_EQ(heard, (Lines{"status 0", "status 1", "status 10", "status 16"}));
}

TEST_F(OutgoingCallSipTest, ABusyFarEndFailsTheCallWhichEndsItselfAfterFiveSeconds) {
    CallOut();
    auto invite = take();
    receive(sipstacktest::ResponseTo(*invite, 486, "callee"));
    EXPECT_EQ(sentSummary(), (Lines{"ACK"}));
    EXPECT_EQ(call->GetStateText(), L"Failed");
    mdl::CallFailureInfo info;
    ASSERT_TRUE(call->GetFailureInfo(info));
    EXPECT_EQ(info.code, 486);
    advance(5000ms);
    advance(10ms);
    EXPECT_EQ(heard, (Lines{"status 0", "status 4", "status 16", "stopped"}));
    EXPECT_TRUE(sentSummary().empty());
}

}  // namespace
