// Call sessions through the whole stack against SIPp on loopback TCP: the usage manager and
// the call-session layer on a virtual-time GUI loop, transactions and transports on the real
// stack thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "callsessionfixture.h"
#include "core/sip_manager/ua/loopbackagent.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/sipstack.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/sippserver.h"
#include "support/tempdir.h"

namespace calltest {
namespace {

using namespace std::chrono_literals;

class SippCallSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        mAgent = uatest::MakeLoopbackAgent();
        sip::DialogUsageManager& dum = mAgent->GetDum();
        sip::MasterProfile& master = *dum.getMasterProfile();
        master.addSupportedOptionTag(sip::MakeToken("timer"));
        for (sip::MethodTypes method : {sip::REFER, sip::NOTIFY, sip::INFO}) {
            master.addAllowedMethod(method);
        }
        master.addSupportedMimeType(sip::NOTIFY, sip::Mime("message", "sipfrag"));
        mEngine.anyRequest = true;
        dum.setAppDialogSetFactory(std::make_unique<mdl::AppDialogSetFactory>(mEngine));
        mFactory = std::make_unique<mdl::SessionFactory>(mEngine, &dum);
        mHandler = std::make_unique<mdl::InviteSessionHandler>(*mFactory, &dum);
        dum.setInviteSessionHandler(mHandler.get());
        dum.addClientSubscriptionHandler("refer", &mReferUac);
        dum.addServerSubscriptionHandler("refer", &mReferUas);
        mAgent->Run();
    }

    void TearDown() override {
        mSessions.clear();
        mRecorder.replacements.clear();
        mAgent.reset();
    }

    // SIPp with `scenario` on a free loopback port, once it listens; the account's requests go
    // to it.
    std::unique_ptr<testsupport::ChildProcess> startSipp(const std::string& scenario) {
        const std::uint16_t port = testsupport::FreeLoopbackPort();
        mEngine.account->setDefaultFrom(sip::NameAddr("sip:alice@lab.test"));
        mEngine.account->setClientOutboundEnabled(true);
        mEngine.account->setRegId(1);
        mEngine.account->setOutboundProxy(
            sip::Uri("sip:127.0.0.1:" + std::to_string(port) + ";transport=tcp"));
        return testsupport::StartSippServer(std::string(SIPP_SCENARIO_DIR "/") + scenario,
                                            mDir.Path(), port);
    }

    // A call to Bob with an offer, its signals recorded.
    std::shared_ptr<mdl::Session> callBob() {
        auto session =
            mFactory->CreateOutgoing(sip::NameAddr("<sip:bob@lab.test>"), mEngine.account);
        mRecorder.watch(*session);
        mSessions.push_back(session);
        session->SendInvite(MakeSdp("127.0.0.1").get(), nullptr, "");
        return session;
    }

    // Runs the GUI loop until `event` was recorded.
    bool await(const std::string& event) {
        return mGui.RunUntil(
            [&] {
                return std::find(mRecorder.events.begin(), mRecorder.events.end(), event) !=
                       mRecorder.events.end();
            },
            20s);
    }

    // Answers an incoming session's offer at once.
    static void AnswerAtOnce(mdl::Session& session) {
        session.SignalOffer.connect([&session](const sip::SipMessage&, const sip::SdpContents&) {
            session.ProvideAnswer(*MakeSdp("127.0.0.1"));
            session.Accept();
        });
    }

    testsupport::TempDir mDir;
    testsupport::VirtualEventLoop mGui;
    OneAccountEngine mEngine;
    std::unique_ptr<mdl::SessionFactory> mFactory;
    std::unique_ptr<mdl::InviteSessionHandler> mHandler;
    mdl::ReferUac mReferUac;
    mdl::ReferUas mReferUas{600};
    SessionRecorder mRecorder;
    std::vector<std::shared_ptr<mdl::Session>> mSessions;
    std::unique_ptr<mdl::UserAgentStack> mAgent;
};

// The caller hangs up while the callee's 200 is on its way: the 2xx is acknowledged and the
// call ended with BYE; the call layer never sees it connected.
TEST_F(SippCallSessionTest, AnAnswerCrossingTheCancelIsHungUp) {
    auto sipp = startSipp("invite_cancel_race_uas.xml");
    auto session = callBob();
    session->SignalProvisional.connect([&session](const sip::SipMessage&) { session->End(); });
    ASSERT_TRUE(await("terminated LocalBye")) << sipp->LogTail();
    EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
    EXPECT_EQ(std::count(mRecorder.events.begin(), mRecorder.events.end(), "connected uac 200"), 0)
        << testing::PrintToString(mRecorder.events);
}

TEST_F(SippCallSessionTest, AnUnrefreshedSessionEndsWithByeAndTheCallHearsOfIt) {
    auto sipp = startSipp("invite_session_expiry_uas.xml");
    auto session = callBob();
    ASSERT_TRUE(await("connected uac 200")) << sipp->LogTail();
    EXPECT_EQ(session->GetInviteSession()->getSessionInterval(), 90u);
    // RFC 4028 10: the BYE goes when a third of the interval (at most 32 s) is left.
    mGui.AdvanceBy(61s);
    ASSERT_TRUE(await("terminated Timeout")) << sipp->LogTail();
    EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
}

TEST_F(SippCallSessionTest, ATransfersProgressReachesTheCall) {
    auto sipp = startSipp("refer_notify_uas.xml");
    auto session = callBob();
    ASSERT_TRUE(await("connected uac 200")) << sipp->LogTail();
    session->Refer(sip::NameAddr("<sip:dave@lab.test>"));
    ASSERT_TRUE(await("terminated RemoteBye msg")) << sipp->LogTail();
    EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
    EXPECT_EQ(
        mRecorder.events,
        (Events{"new session answer", "answer 127.0.0.1", "connected uac 200", "refer accepted",
                "refer subscription", "refer progress SIP/2.0 100 Trying\r\n",
                "refer subscription terminated msg", "terminated RemoteBye msg"}));
}

// An attended transfer seen from the transferee's target: a second INVITE with Replaces takes
// the first call's place, and the first call is hung up once the new one is up.
TEST_F(SippCallSessionTest, AReplacingCallTakesThePlaceOfTheFirst) {
    auto sipp = startSipp("register_invite_replaces_uac.xml");
    std::shared_ptr<mdl::Session> first;
    mFactory->ConnectNewSession([&](const sip::SipMessage&, std::shared_ptr<mdl::Session> s) {
        first = s;
        mSessions.push_back(s);
        AnswerAtOnce(*s);
        s->SignalReplaced.connect(
            [&](std::shared_ptr<mdl::Session> replacement, const sip::SipMessage&, bool) {
                mRecorder.watch(*replacement);
                AnswerAtOnce(*replacement);
                replacement->SignalConnectedUas.connect(
                    [&first](const sip::SipMessage&) { first->End(); });
            });
        mRecorder.watch(*s);
    });
    sip::DialogUsageManager& dum = mAgent->GetDum();
    sip::DialogUsageManager::RegistrationOptions options;
    options.target = sip::NameAddr("sip:alice@lab.test");
    options.userProfile = mEngine.account;
    dum.send(dum.makeRegistration(std::move(options)));
    ASSERT_TRUE(await("replaced")) << sipp->LogTail();
    // The first call is hung up here, the second by the peer.
    ASSERT_TRUE(await("terminated RemoteBye msg")) << sipp->LogTail();
    EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
    EXPECT_EQ(mRecorder.events,
              (Events{"offer 127.0.0.1", "connected uas", "replaced", "offer 127.0.0.1",
                      "connected uas", "terminated LocalBye", "terminated RemoteBye msg"}));
    EXPECT_EQ(mRecorder.replacements.size(), 1u);
}

}  // namespace
}  // namespace calltest
