// The music-on-hold leg's own dialog, played by the test as the music-on-hold server with raw
// SIP under virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/calls/musiconholdfsm.h"
#include "holdsipfixture.h"
#include "orliskutils/textconversion.h"
#include "sipstack/dum/usageuseexception.h"

namespace {

using namespace std::chrono_literals;
using holdtest::FromPeer;
using holdtest::Lines;
using sipstacktest::CodeOf;
using sipstacktest::ResponseTo;
using sipstacktest::SdpHostOf;
using sipstacktest::SdpText;

class MusicOnHoldFsmTest : public holdtest::HoldSipFixture {
protected:
    // A leg to the server; returns its INVITE as sent.
    std::unique_ptr<sip::SipMessage> Start() {
        leg = std::make_unique<mdl::moh::MusicOnHoldFsm>(factory, profile,
                                                         sip::NameAddr("<sip:moh@example.com>"));
        connections.clear();
        for (auto connection :
             {leg->OfferReceived.connect([this](const sip::SipMessage&, const sip::SdpContents& s) {
                  heard.push_back("offer " + sipstacktest::SdpHost(s));
              }),
              leg->AnswerReceived.connect(
                  [this](const sip::SipMessage&, const sip::SdpContents& s) {
                      heard.push_back("answer " + sipstacktest::SdpHost(s));
                  }),
              leg->OfferRequired.connect(
                  [this](const sip::SipMessage&) { heard.push_back("offer required"); }),
              leg->ConnectTerminated([this] { heard.push_back("terminated"); }),
              leg->OfferRejected.connect([this](const sip::SipMessage* r) {
                  heard.push_back("rejected " + std::to_string(r ? CodeOf(*r) : 0));
              })})
            connections.emplace_back(connection);
        return take();
    }
    // The server answers the INVITE with its offer; returns the 200 as received.
    std::unique_ptr<sip::SipMessage> Connect(const sip::SipMessage& invite) {
        const std::string ok = ResponseTo(invite, 200, "moh", SdpText("203.0.113.5"));
        receive(ok);
        return sip::SipMessage::make(ok);
    }

    std::unique_ptr<mdl::moh::MusicOnHoldFsm> leg;
    std::vector<boost::signals2::scoped_connection> connections;
    Lines heard;
};

TEST_F(MusicOnHoldFsmTest, TheInviteHasNoBodyNorRequireAndTheServersOfferIsAnsweredInTheAck) {
    auto invite = Start();
    ASSERT_EQ(invite->methodStr(), "INVITE");
    EXPECT_EQ(invite->header(sip::h_RequestLine).uri().toString(), "sip:moh@example.com");
    EXPECT_EQ(invite->getContents(), nullptr);
    EXPECT_FALSE(invite->exists(sip::h_Requires));
    EXPECT_EQ(invite->header(sip::h_From).uri().toString(), "sip:me@example.com")
        << "the account's identity";

    Connect(*invite);
    EXPECT_EQ(heard, (Lines{"offer 203.0.113.5"}));
    EXPECT_TRUE(sentSummary().empty()) << "the ACK waits for the held party's answer";
    leg->ProvideAnswer(*sipstacktest::MakeSdp("192.0.2.9"));
    auto ack = take();
    EXPECT_EQ(ack->methodStr(), "ACK");
    EXPECT_EQ(SdpHostOf(*ack), "192.0.2.9");
    EXPECT_TRUE(leg->IsCallId(orlisk::ToWideString(invite->header(sip::h_CallId).value())));
    EXPECT_FALSE(leg->IsCallId(L"other@example.com"));
    EXPECT_EQ(sipstacktest::SdpHost(leg->GetLocalSdp()), "192.0.2.9");
}

TEST_F(MusicOnHoldFsmTest, ABusyServerEndsTheLegAndTheOwnerHearsOfItTenMillisecondsLater) {
    auto invite = Start();
    receive(ResponseTo(*invite, 180, "moh"));
    receive(ResponseTo(*invite, 486, "moh"));
    EXPECT_EQ(sentSummary(), (Lines{"ACK"}));
    EXPECT_TRUE(heard.empty());
    advance(9ms);
    EXPECT_TRUE(heard.empty());
    advance(1ms);
    EXPECT_EQ(heard, (Lines{"terminated"}));
    leg.reset();
    advance(10ms);
    EXPECT_TRUE(sentSummary().empty()) << "nothing is left to end";
}

TEST_F(MusicOnHoldFsmTest, DestroyingTheLegCancelsAnUnansweredInviteAndByesAConnectedOne) {
    auto invite = Start();
    receive(ResponseTo(*invite, 180, "moh"));
    leg.reset();
    EXPECT_EQ(sentSummary(), (Lines{"CANCEL"}));

    invite = Start();
    auto ok = Connect(*invite);
    leg->ProvideAnswer(*sipstacktest::MakeSdp("192.0.2.9"));
    sentSummary();
    leg.reset();
    EXPECT_EQ(sentSummary(), (Lines{"BYE"}));
    advance(100ms);
    EXPECT_EQ(heard, (Lines{"offer 203.0.113.5"})) << "an ended leg is not reported";
}

TEST_F(MusicOnHoldFsmTest, AServerByeEndsTheLegAndALegDestroyedWithinTenMillisecondsIsSilent) {
    auto invite = Start();
    auto ok = Connect(*invite);
    leg->ProvideAnswer(*sipstacktest::MakeSdp("192.0.2.9"));
    sentSummary();
    receive(FromPeer(*invite, *ok, "BYE", 1));
    EXPECT_EQ(sentSummary(), (Lines{"200 BYE"}));
    EXPECT_FALSE(leg->IsCallId(orlisk::ToWideString(invite->header(sip::h_CallId).value())));
    advance(5ms);
    leg.reset();
    advance(20ms);
    EXPECT_EQ(heard, (Lines{"offer 203.0.113.5"}));
    EXPECT_TRUE(sentSummary().empty());
}

TEST_F(MusicOnHoldFsmTest, TheServersReofferAndOfferRequestReachTheOwnerWhoseCommandsAnswer) {
    auto invite = Start();
    auto ok = Connect(*invite);
    leg->ProvideAnswer(*sipstacktest::MakeSdp("192.0.2.9"));
    sentSummary();

    receive(FromPeer(*invite, *ok, "INVITE", 2, SdpText("203.0.113.6", 2)));
    leg->ProvideAnswer(*sipstacktest::MakeSdp("192.0.2.9", 2));
    auto answered = take();
    EXPECT_EQ(CodeOf(*answered), 200);
    EXPECT_EQ(SdpHostOf(*answered), "192.0.2.9");
    receive(FromPeer(*invite, *ok, "ACK", 2));

    receive(FromPeer(*invite, *ok, "INVITE", 3));
    leg->ProvideOffer(*sipstacktest::MakeSdp("192.0.2.10", 3));
    auto offered = take();
    EXPECT_EQ(SdpHostOf(*offered), "192.0.2.10");
    receive(FromPeer(*invite, *ok, "ACK", 3, SdpText("203.0.113.7", 3)));
    EXPECT_EQ(heard, (Lines{"offer 203.0.113.5", "offer 203.0.113.6", "offer required",
                            "answer 203.0.113.7"}));
}

TEST_F(MusicOnHoldFsmTest, OurOfferGoesInAReinviteAndTheServersRefusalIsReported) {
    auto invite = Start();
    auto ok = Connect(*invite);
    leg->ProvideAnswer(*sipstacktest::MakeSdp("192.0.2.9"));
    sentSummary();
    heard.clear();

    leg->ProvideOffer(*sipstacktest::MakeSdp("192.0.2.11", 2));
    auto reinvite = take();
    ASSERT_EQ(reinvite->methodStr(), "INVITE");
    EXPECT_EQ(SdpHostOf(*reinvite), "192.0.2.11");
    receive(ResponseTo(*reinvite, 488, ""));
    EXPECT_EQ(sentSummary(), (Lines{"ACK"}));
    EXPECT_EQ(heard, (Lines{"rejected 488"}));

    leg->RequestOffer();
    reinvite = take();
    EXPECT_EQ(reinvite->getContents(), nullptr);
    receive(ResponseTo(*reinvite, 200, "", SdpText("203.0.113.8", 2)));
    EXPECT_EQ(heard, (Lines{"rejected 488", "offer 203.0.113.8"}));
    leg->ProvideAnswer(*sipstacktest::MakeSdp("192.0.2.9", 3));
    auto ack = take();
    EXPECT_EQ(ack->methodStr(), "ACK");
    EXPECT_EQ(SdpHostOf(*ack), "192.0.2.9");
}

TEST_F(MusicOnHoldFsmTest, CommandsBeforeTheLegIsConnectedAreDropped) {
    auto invite = Start();
    leg->ProvideOffer(*sipstacktest::MakeSdp("192.0.2.11"));
    leg->RequestOffer();
    leg->RejectOffer(488);
    EXPECT_TRUE(sentSummary().empty());
    Connect(*invite);
    EXPECT_EQ(heard, (Lines{"offer 203.0.113.5"}));
}

TEST_F(MusicOnHoldFsmTest, ACommandTheDialogRefusesThrowsAndStopsTheLegUntilItIsDestroyed) {
    auto invite = Start();
    auto ok = Connect(*invite);
    leg->ProvideAnswer(*sipstacktest::MakeSdp("192.0.2.9"));
    leg->ProvideOffer(*sipstacktest::MakeSdp("192.0.2.11", 2));
    sentSummary();
    EXPECT_THROW(leg->ProvideOffer(*sipstacktest::MakeSdp("192.0.2.12", 3)),
                 sip::UsageUseException);
    heard.clear();
    receive(FromPeer(*invite, *ok, "BYE", 2));
    advance(20ms);
    EXPECT_TRUE(heard.empty()) << "a stopped leg reports nothing";
}

TEST_F(MusicOnHoldFsmTest, AReferFromTheServerIsRefused486AndAReplacingInvite481) {
    auto invite = Start();
    auto ok = Connect(*invite);
    leg->ProvideAnswer(*sipstacktest::MakeSdp("192.0.2.9"));
    sentSummary();
    receive(FromPeer(*invite, *ok, "REFER", 2, "", "Refer-To: <sip:other@example.com>\r\n"));
    EXPECT_EQ(sentSummary(), (Lines{"486 REFER"}));

    sipstacktest::PeerRequest replacing;
    replacing.callId = "replacing-1";
    replacing.body = SdpText("192.0.2.30");
    replacing.extra = "Replaces: " + invite->header(sip::h_CallId).value() +
                      ";to-tag=moh;from-tag=" + invite->header(sip::h_From).param(sip::p_tag) +
                      "\r\n";
    receive(Text(replacing));
    EXPECT_EQ(sentSummary(), (Lines{"481 INVITE"}));
    EXPECT_EQ(heard, (Lines{"offer 203.0.113.5"}));
}

}  // namespace
