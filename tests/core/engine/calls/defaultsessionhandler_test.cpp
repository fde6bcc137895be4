// The dialogs a call leaves behind, kept by default session handlers, with the far end played
// by the test with raw SIP under virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/calls/defaultreferredsessionhandler.h"
#include "engine/calls/defaultsessionhandler.h"
#include "holdsipfixture.h"
#include "orliskutils/textconversion.h"
#include "sessiononlysdpchannel.h"
#include "sipstack/dum/serversubscription.h"

namespace {

using namespace std::chrono_literals;
using callstest::SessionOnlySdpChannel;
using holdtest::BodyOf;
using holdtest::FromPeer;
using holdtest::Has;
using holdtest::Lines;
using sipstacktest::CodeOf;
using sipstacktest::ResponseTo;
using sipstacktest::SdpText;

class DefaultSessionHandlerTest : public holdtest::HoldSipFixture {
protected:
    // An answered call to the far end whose SDP channel the test hands to a handler.
    std::unique_ptr<SessionOnlySdpChannel> Established() {
        session = factory.CreateOutgoing(sip::NameAddr("<sip:peer@example.com>"), profile);
        session->SendInvite(SessionOnlySdpChannel::Sdp("sendrecv").get(), nullptr, "");
        invite = take();
        const std::string ok = ResponseTo(*invite, 200, "far", SdpText("192.0.2.9"));
        receive(ok);
        farOk = sip::SipMessage::make(ok);
        EXPECT_EQ(sentSummary(), (Lines{"ACK"}));
        return SessionOnlySdpChannel::Kept(session, asked);
    }
    std::string FromFarEnd(const std::string& method, unsigned cseq, const std::string& body = "",
                           const std::string& extra = "") {
        return FromPeer(*invite, *farOk, method, cseq, body, extra);
    }
    std::wstring CallId() const {
        return orlisk::ToWideString(invite->header(sip::h_CallId).value());
    }

    std::shared_ptr<mdl::Session> session;
    std::unique_ptr<sip::SipMessage> invite, farOk;
    Lines asked;
};

TEST_F(DefaultSessionHandlerTest, AKeptDialogAnswersOffersInactiveAndOffersWhenAsked) {
    mdl::DefaultSessionHandler handler(Established());
    session.reset();
    advance(10ms);
    receive(FromFarEnd("INVITE", 1, SdpText("192.0.2.9", 2)));
    auto answer = take();
    EXPECT_EQ(CodeOf(*answer), 200);
    EXPECT_TRUE(Has(BodyOf(*answer), "a=inactive"));
    receive(FromFarEnd("ACK", 1));
    receive(FromFarEnd("INVITE", 2));
    auto offer = take();
    EXPECT_EQ(CodeOf(*offer), 200);
    EXPECT_TRUE(Has(BodyOf(*offer), "a=sendrecv"));
    EXPECT_EQ(asked, (Lines{"answer", "offer"}));
}

TEST_F(DefaultSessionHandlerTest, ReportsWithinTenMillisecondsOfTheHandOverAreNotHandled) {
    mdl::DefaultSessionHandler handler(Established());
    advance(9ms);
    receive(FromFarEnd("INVITE", 1, SdpText("192.0.2.9", 2)));
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_TRUE(asked.empty());
}

TEST_F(DefaultSessionHandlerTest, AReferIsRefused486AndAReplacingOrJoiningInvite603) {
    mdl::DefaultSessionHandler handler(Established());
    advance(10ms);
    receive(FromFarEnd("REFER", 1, "", "Refer-To: <sip:other@example.com>\r\n"));
    EXPECT_EQ(sentSummary(), (Lines{"486 REFER"}));

    for (const char* header : {"Replaces", "Join"}) {
        sipstacktest::PeerRequest replacing;
        replacing.callId = std::string("replacing-") + header;
        replacing.branch = std::string("z9hG4bK-") + header;
        replacing.body = SdpText("192.0.2.30");
        replacing.extra = std::string(header) + ": " + invite->header(sip::h_CallId).value() +
                          ";to-tag=" + invite->header(sip::h_From).param(sip::p_tag) +
                          ";from-tag=far\r\n";
        receive(Text(replacing));
        EXPECT_EQ(sentSummary(), (Lines{"603 INVITE"})) << header;
    }
}

TEST_F(DefaultSessionHandlerTest, TheEndOfTheKeptDialogIsReportedAndTheSlotMayDestroyTheHandler) {
    auto handler = std::make_unique<mdl::DefaultReferredSessionHandler>(
        Established(), sip::ServerSubscriptionHandle());
    session.reset();
    advance(10ms);
    int ends = 0;
    auto ended =
        handler->ConnectTerminated([&](sip::TerminatedReason reason, const sip::SipMessage*) {
            EXPECT_EQ(reason, sip::TerminatedReason::RemoteBye);
            ++ends;
            handler.reset();
        });
    receive(FromFarEnd("BYE", 1));
    EXPECT_EQ(sentSummary(), (Lines{"200 BYE"}));
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(handler);
    advance(10ms);
}

TEST_F(DefaultSessionHandlerTest, TheCallIdIsOwnedExactlyAndTheChannelCanBeTakenBackOrReleased) {
    mdl::DefaultSessionHandler handler(Established());
    const std::wstring callId = CallId();
    EXPECT_TRUE(handler.OwnsCallId(callId));
    EXPECT_FALSE(handler.OwnsCallId(callId.substr(1)));
    EXPECT_FALSE(handler.OwnsCallId(callId + L"x"));
    auto taken = handler.TakeSdpChannel();
    ASSERT_TRUE(taken);
    EXPECT_FALSE(handler.OwnsCallId(callId)) << "the handler keeps nothing";
    handler.ReleaseMedia();
    EXPECT_TRUE(transport.sent.empty());

    mdl::DefaultSessionHandler again(std::move(taken));
    again.ReleaseMedia();
    EXPECT_EQ(sentSummary(), (Lines{"BYE"}));
}

class ReferredSessionHandlerTest : public DefaultSessionHandlerTest {
protected:
    // The far end REFERs the call; the REFER's subscription is accepted with 202.
    sip::ServerSubscriptionHandle Referred() {
        sip::ServerSubscriptionHandle subscription;
        // Accepted at once, as the channel that follows a REFER does.
        auto keep = session->SignalRefer.connect(
            [&](sip::ServerSubscriptionHandle h, const sip::SipMessage&) {
                subscription = h;
                h->send(h->accept(202));
            });
        receive(FromFarEnd("REFER", 1, "", "Refer-To: <sip:other@example.com>\r\n"));
        EXPECT_TRUE(subscription.isValid());
        auto accepted = take();
        EXPECT_EQ(CodeOf(*accepted), 202);
        while (!transport.sent.empty()) receive(ResponseTo(*take(), 200, ""));
        return subscription;
    }
};

TEST_F(ReferredSessionHandlerTest, TheOutcomeOfTheReferIsNotifiedAsSipfrag) {
    auto sdp = Established();
    const auto subscription = Referred();
    mdl::DefaultReferredSessionHandler handler(std::move(sdp), subscription);

    EXPECT_TRUE(handler.ReportReferResult(180));
    auto ringing = take();
    ASSERT_EQ(ringing->methodStr(), "NOTIFY");
    EXPECT_EQ(BodyOf(*ringing), "SIP/2.0 180 Ringing\r\n");
    EXPECT_TRUE(Has(ringing->header(sip::h_SubscriptionState).value(), "active"));
    receive(ResponseTo(*ringing, 200, ""));

    EXPECT_TRUE(handler.ReportReferResult(200));
    auto done = take();
    EXPECT_EQ(BodyOf(*done), "SIP/2.0 200 OK\r\n");
    EXPECT_EQ(done->header(sip::h_SubscriptionState).value(), "terminated");
    EXPECT_EQ(done->header(sip::h_SubscriptionState).param(sip::p_reason), "noresource");
    receive(ResponseTo(*done, 200, ""));
    EXPECT_FALSE(handler.ReportReferResult(486)) << "the subscription has ended";
    EXPECT_TRUE(transport.sent.empty());
}

}  // namespace
