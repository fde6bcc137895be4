// The call session and its factory: what goes on the wire for each operation and which signals
// each response raises.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "callsessionfixture.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sip_manager/ua/replacedialoginfo.h"
#include "sipstack/dum/invitesession.h"
#include "sipstack/dum/usageuseexception.h"

namespace calltest {
namespace {

std::string FirstValue(const sip::SipMessage& message, const sip::ExtensionHeader& header) {
    const auto& values = message.header(header);
    return values.empty() ? std::string() : values.front().value();
}

using SessionTest = CallSessionFixture;

TEST_F(SessionTest, AnOutgoingSessionSendsNothingUntilItsInvite) {
    auto session = factory.CreateOutgoing(sip::NameAddr("<sip:bob@example.com>"), engine.account);
    pump();
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_EQ(session->GetInviteSession(), nullptr);
    EXPECT_EQ(session->GetDialogSetId().getCallId(), "");
    EXPECT_EQ(session->GetRemoteParty().uri().toString(), "sip:bob@example.com");
    EXPECT_EQ(session->GetSessionId().size(), 36u) << "a UUID";
}

TEST_F(SessionTest, TheInviteCarriesTheProgramsHeadersAutoAnswerAndRequire) {
    auto session = factory.CreateOutgoing(sip::NameAddr("<sip:bob@example.com>"), engine.account);
    const mdl::AnswerMode autoAnswer = mdl::AnswerMode::Auto;
    session->SendInvite(MakeSdp("192.0.2.1").get(), &autoAnswer, "x-orlisk-screensharing");
    auto sent = take();
    EXPECT_EQ(sent->methodStr(), "INVITE");
    EXPECT_EQ(FirstValue(*sent, mdl::h_XOrliskDtmf), "OOB-Supported");
    EXPECT_EQ(FirstValue(*sent, mdl::h_XOrliskSessionId), session->GetSessionId());
    ASSERT_EQ(sent->header(sip::h_AlertInfos).size(), 1u);
    const sip::GenericUri& alert = sent->header(sip::h_AlertInfos).front();
    EXPECT_EQ(alert.param(mdl::p_info), "alert-autoanswer");
    EXPECT_EQ(alert.param(mdl::p_delay), "0");
    ASSERT_EQ(sent->header(sip::h_Requires).size(), 1u);
    EXPECT_EQ(sent->header(sip::h_Requires).front().value(), "x-orlisk-screensharing");
    EXPECT_EQ(sent->header(sip::h_SessionExpires).param(sip::p_refresher), "uas");
    EXPECT_EQ(sent->header(sip::h_From).uri().toString(), "sip:alice@example.com");
    EXPECT_EQ(session->GetDialogSetId().getCallId(), sent->header(sip::h_CallId).value());
    // Once only.
    EXPECT_THROW(session->SendOfferlessInvite(""), sip::UsageUseException);
}

TEST_F(SessionTest, TheRefresherFollowsTheProfilesSessionTimerMode) {
    profile->setDefaultSessionTimerMode(sip::Profile::SessionTimerMode::PreferLocalRefreshes);
    auto session = factory.CreateOutgoing(sip::NameAddr("<sip:bob@example.com>"), engine.account);
    session->SendOfferlessInvite("");
    auto sent = take();
    EXPECT_EQ(sent->header(sip::h_SessionExpires).param(sip::p_refresher), "uac");
    EXPECT_TRUE(sent->header(sip::h_AlertInfos).empty());
    EXPECT_TRUE(sent->header(sip::h_Requires).empty());
    EXPECT_TRUE(sent->getBody().empty());
}

TEST_F(SessionTest, InviteWithReplacesNamesTheDialog) {
    auto session = factory.CreateOutgoing(sip::NameAddr("<sip:bob@example.com>"), engine.account);
    const mdl::ReplaceDialogInfo dialog{"call-7@host", "their-tag", "our-tag", true};
    session->SendInviteWithReplaces(MakeSdp("192.0.2.1").get(), &dialog, true);
    auto sent = take();
    const sip::CallID& replaces = sent->header(sip::h_Replaces);
    EXPECT_EQ(replaces.value(), "call-7@host");
    EXPECT_EQ(replaces.param(sip::p_toTag), "their-tag");
    EXPECT_EQ(replaces.param(sip::p_fromTag), "our-tag");
    EXPECT_TRUE(replaces.exists(sip::p_earlyOnly));
}

// One response step of the peer: code, To tag, and whether it carries SDP.
struct Step {
    int code;
    std::string tag;
    bool sdp = false;
    bool contact = true;
};

std::string WithoutContact(std::string text) {
    const auto at = text.find("Contact:");
    return at == std::string::npos ? text : text.erase(at, text.find("\r\n", at) + 2 - at);
}

struct OutgoingCase {
    const char* name;
    std::vector<Step> steps;
    Events events;
    Events sent;
};

class OutgoingCallTest : public CallSessionFixture,
                         public ::testing::WithParamInterface<OutgoingCase> {};

TEST_P(OutgoingCallTest, ResponsesBecomeSignals) {
    const OutgoingCase& c = GetParam();
    auto session = callBob();
    invite = take();
    for (const Step& step : c.steps) {
        const std::string response = ResponseTo(
            *invite, step.code, step.tag, step.sdp ? SdpText("192.0.2." + step.tag.substr(1)) : "");
        receive(step.contact ? response : WithoutContact(response));
    }
    EXPECT_EQ(outgoing.take(), c.events);
    EXPECT_EQ(sentSummary(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Session, OutgoingCallTest,
    ::testing::Values(
        OutgoingCase{
            "Answered",
            {{180, "b9"}, {200, "b9", true}},
            {"new session none", "provisional 180", "answer 192.0.2.9", "connected uac 200"},
            {"ACK"}},
        OutgoingCase{"EarlyMedia",
                     {{183, "b9", true}, {200, "b9", true}},
                     {"new session answer", "provisional 183", "early media 192.0.2.9",
                      "answer 192.0.2.9", "connected uac 200"},
                     {"ACK"}},
        OutgoingCase{"Busy", {{486, "b9"}}, {"failure 486", "terminated Rejected msg"}, {"ACK"}},
        OutgoingCase{
            "BusyAfterRinging",
            {{180, "b9"}, {486, "b9"}},
            {"new session none", "provisional 180", "failure 486", "terminated Rejected msg"},
            {"ACK"}},
        // RFC 3261 13.2.2.4: the first answer is the call; the second fork is hung up, and its
        // end does not end the call.
        OutgoingCase{
            "TwoForksAnswer",
            {{180, "b8"}, {180, "b9"}, {200, "b8", true}, {200, "b9", true}},
            {"new session none", "provisional 180", "new session none", "provisional 180",
             "answer 192.0.2.8", "connected uac 200", "new session answer", "connected uac 200"},
            {"ACK", "ACK", "BYE"}},
        // A peer that leaves Contact out of its 2xx is still called back at its address.
        OutgoingCase{"AnswerWithoutContact",
                     {{200, "b9", true, false}},
                     {"new session answer", "answer 192.0.2.9", "connected uac 200"},
                     {"ACK"}}),
    [](const ::testing::TestParamInfo<OutgoingCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(SessionTest, TheAnsweredSessionKnowsItsPeer) {
    auto session = connectedCall("Supported: recording\r\n");
    EXPECT_EQ(session->GetRemoteTarget().uri().toString(),
              "sip:peer-b1@192.0.2.9:5070;transport=tcp");
    EXPECT_EQ(session->GetRemoteTarget().displayName(), "Bob");
    EXPECT_TRUE(session->GetInviteSession()->isConnected());
    EXPECT_EQ(sipstacktest::SdpHost(session->GetRemoteSdp()), "192.0.2.9");
    EXPECT_EQ(sipstacktest::SdpHost(session->GetLocalSdp()), "192.0.2.1");
    EXPECT_TRUE(session->RemoteSupportsOption("recording"));
    EXPECT_FALSE(session->RemoteSupportsOption("timer"));
}

TEST_F(SessionTest, EveryMessageOfTheCallCarriesTheSessionHeaders) {
    auto session = connectedCall();
    session->SignalReadyToSend.connect(
        [](sip::SipMessage& m) { m.addHeaderText("X-Orlisk-Session-Id", "listener"); });
    session->End();
    auto bye = take();
    EXPECT_EQ(bye->methodStr(), "BYE");
    EXPECT_EQ(FirstValue(*bye, mdl::h_XOrliskDtmf), "OOB-Supported");
    const auto& ids = bye->header(mdl::h_XOrliskSessionId);
    ASSERT_EQ(ids.size(), 2u) << "the session's, then the listener's on top";
    EXPECT_EQ(ids.front().value(), session->GetSessionId());
    EXPECT_EQ(ids.back().value(), "listener");
}

TEST_F(SessionTest, HangingUpBeforeAnyResponseEndsWhateverAnswersLater) {
    auto session = callBob();
    invite = take();
    session->End();
    receive(ResponseTo(*invite, 180, "b1"));
    // The 1xx allows the CANCEL (RFC 3261 9.1); no signal reaches the call.
    EXPECT_EQ(sentSummary(), Events{"CANCEL"});
    receive(ResponseTo(*invite, 200, "b1", SdpText("192.0.2.9")));
    EXPECT_EQ(sentSummary(), (Events{"ACK", "BYE"}));
    for (const std::string& event : outgoing.take()) {
        for (const char* hidden : {"new session", "provisional", "connected"}) {
            EXPECT_NE(event.rfind(hidden, 0), 0u) << event;
        }
    }
}

TEST_F(SessionTest, DroppingTheLastOwnerCancelsTheCall) {
    auto session = callBob();
    invite = take();
    receive(ResponseTo(*invite, 180, "b1"));
    session.reset();
    pump();
    EXPECT_EQ(sentSummary(), Events{"CANCEL"});
    // A dialog created after the session went is cancelled too.
    receive(ResponseTo(*invite, 183, "b2"));
    EXPECT_EQ(outgoing.take(), (Events{"new session none", "provisional 180"}));
}

TEST_F(SessionTest, EndOnAnUnansweredIncomingCallChangesNothing) {
    receive(Text(carolCalls()));
    ASSERT_EQ(announced.size(), 1u);
    announced[0]->End();
    pump();
    EXPECT_EQ(sentSummary(), Events{});
    announced[0]->Reject(486, nullptr);
    EXPECT_EQ(sentSummary(), Events{"486 INVITE"});
}

TEST_F(SessionTest, AnIncomingCallTakesThePeersIdentityAndHeaders) {
    receive(
        Text(carolCalls("X-Orlisk-Session-Id: abc-123\r\n"
                        "X-Orlisk-Original-Target-User: reception\r\n"
                        "Unsupported: recording\r\nSupported: recording\r\n")));
    ASSERT_EQ(announced.size(), 1u);
    mdl::Session& s = *announced[0];
    EXPECT_EQ(incoming.take(), Events{"offer 192.0.2.8"});
    EXPECT_EQ(s.GetRemoteParty().uri().toString(), "sip:carol@example.com");
    EXPECT_EQ(s.GetRemoteTarget().uri().toString(), "sip:peer@192.0.2.9:5070;transport=tcp");
    EXPECT_EQ(s.GetRemoteTarget().displayName(), "Carol");
    EXPECT_EQ(s.GetOriginalTargetUser(), "reception");
    EXPECT_EQ(s.GetRecordingSupport(), 2) << "Unsupported wins over Supported";

    s.Provisional(180);
    s.ProvideAnswer(*MakeSdp("192.0.2.1"));
    s.Accept();
    auto ringing = take();
    EXPECT_EQ(CodeOf(*ringing), 180);
    auto ok = take();
    EXPECT_EQ(CodeOf(*ok), 200);
    EXPECT_EQ(FirstValue(*ok, mdl::h_XOrliskSessionId), "abc-123");
    PeerRequest ack = carolCalls();
    ack.method = "ACK";
    ack.branch = "z9hG4bKack";
    ack.to = ok->header(sip::h_To).toString();
    ack.body.clear();
    receive(Text(ack));
    EXPECT_EQ(incoming.take(), Events{"connected uas"});
}

TEST_F(SessionTest, AnIncomingCallWithoutSessionIdSendsNone) {
    receive(Text(carolCalls()));
    ASSERT_EQ(announced.size(), 1u);
    announced[0]->Provisional(180);
    auto ringing = take();
    EXPECT_FALSE(ringing->exists(mdl::h_XOrliskSessionId));
    EXPECT_EQ(FirstValue(*ringing, mdl::h_XOrliskDtmf), "OOB-Supported");
}

// RFC 3261 makes Contact mandatory in an INVITE; one without it is still taken, and the
// peer's address comes from From.
TEST_F(SessionTest, AnIncomingInviteWithoutContactIsTaken) {
    receive(WithoutContact(Text(carolCalls())));
    const Events sent = sentSummary();
    ASSERT_EQ(announced.size(), 1u) << (sent.empty() ? "" : sent.back());
    EXPECT_EQ(announced[0]->GetRemoteTarget().uri().toString(), "sip:carol@example.com");
}

TEST_F(SessionTest, DtmfGoesInAnInfo) {
    auto session = connectedCall();
    session->SendDtmf(10);
    auto star = take();
    EXPECT_EQ(star->methodStr(), "INFO");
    EXPECT_EQ(star->header(sip::h_ContentType).type(), "application");
    EXPECT_EQ(star->header(sip::h_ContentType).subType(), "dtmf-relay");
    EXPECT_EQ(star->getBody(), "Signal= *\r\nDuration= 100\r\n");
    receive(ResponseTo(*star, 200, ""));
    session->SendDtmf(5);
    EXPECT_EQ(take()->getBody(), "Signal= 5\r\nDuration= 100\r\n");
    // Another while that one is unanswered waits its turn.
    session->SendDtmf(11);
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(SessionTest, DtmfBeforeTheCallIsUpIsDropped) {
    auto session = callBob();
    take();
    session->SendDtmf(1);
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(SessionTest, TheAnsweredDialogsEndIsTheCallsEnd) {
    auto session = connectedCall();
    receive(fromBob("BYE", 2, ""));
    EXPECT_EQ(sentSummary(), Events{"200 BYE"});
    EXPECT_EQ(outgoing.take(), Events{"terminated RemoteBye msg"});
}

// RFC 4028 10: a session the peer fails to refresh ends with BYE, and the call hears of it.
TEST_F(SessionTest, AnExpiredSessionTimerEndsTheCallWithBye) {
    auto session = connectedCall("Session-Expires: 120;refresher=uas\r\nRequire: timer\r\n");
    advance(std::chrono::seconds(90));
    auto bye = take();
    EXPECT_EQ(bye->methodStr(), "BYE");
    EXPECT_EQ(outgoing.take(), Events{"terminated Timeout"});
}

TEST_F(SessionTest, ReInviteOfferAndAnswerThroughTheSession) {
    auto session = connectedCall();
    session->SignalOffer.connect([&session](const sip::SipMessage&, const sip::SdpContents&) {
        session->ProvideAnswer(*MakeSdp("192.0.2.1", 2));
    });
    receive(fromBob("INVITE", 2, "", SdpText("192.0.2.7")));
    EXPECT_EQ(sentSummary(), Events{"200 INVITE"});
    receive(fromBob("ACK", 2, ""));
    EXPECT_EQ(outgoing.take(), Events{"offer 192.0.2.7"});
    // The peer asks for an offer.
    session->SignalOfferRequired.connect(
        [&session](const sip::SipMessage&) { session->ProvideOffer(*MakeSdp("192.0.2.1", 3)); });
    receive(fromBob("INVITE", 3, ""));
    EXPECT_EQ(sentSummary(), Events{"200 INVITE"});
    receive(fromBob("ACK", 3, "", SdpText("192.0.2.7", 2)));
    EXPECT_EQ(outgoing.take(), (Events{"offer required", "answer 192.0.2.7"}));
    // Our own offer refused.
    session->RequestOffer();
    auto reinvite = take();
    receive(ResponseTo(*reinvite, 488, "b1"));
    EXPECT_EQ(outgoing.take(), Events{"offer rejected 488"});
}

}  // namespace
}  // namespace calltest
