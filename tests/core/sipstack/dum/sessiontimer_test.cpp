#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "invitesessionfixture.h"

namespace sip {
namespace {

using namespace std::chrono_literals;
using namespace sipstacktest;
using Events = std::vector<std::string>;

std::string Expires(const SipMessage& message) {
    if (!message.exists(h_SessionExpires)) {
        return "none";
    }
    const UInt32Category& expires = message.header(h_SessionExpires);
    return std::to_string(expires.value()) +
           (expires.exists(p_refresher) ? ";" + expires.param(p_refresher) : "");
}

class SessionTimerTest : public sipstacktest::InviteSessionFixture {
protected:
    // An outgoing call answered with `expires` (a Session-Expires value, empty for none).
    ClientInviteSessionHandle callAnsweredWith(const std::string& expires) {
        invite = callOut();
        receive(ResponseTo(*invite, 200, "b1", SdpText("192.0.2.9"),
                           expires.empty() ? "" : "Session-Expires: " + expires + "\r\n"));
        EXPECT_EQ(take()->methodStr(), "ACK");
        takeEvents();
        return handler.clients.at(0);
    }

    std::unique_ptr<SipMessage> invite;
};

TEST_F(SessionTimerTest, TheInviteAsksForTheProfilesInterval) {
    auto sent = callOut();
    EXPECT_EQ(Expires(*sent), "1800") << "the refresher is left to the callee";
    EXPECT_EQ(sent->header(h_MinSE).value(), 90u);
}

TEST_F(SessionTimerTest, TheCallerRefreshesHalfWayWithTheSameSdpAndNobodyIsTroubled) {
    ClientInviteSessionHandle call = callAnsweredWith("120;refresher=uac");
    EXPECT_EQ(call->getSessionInterval(), 120u);
    EXPECT_TRUE(call->isSessionRefresher());
    advance(59s);
    EXPECT_TRUE(transport.sent.empty());
    advance(1s);
    auto refresh = take();
    EXPECT_EQ(refresh->methodStr(), "INVITE");
    EXPECT_EQ(Expires(*refresh), "120;uac");
    EXPECT_EQ(refresh->getBody(), invite->getBody()) << "RFC 3264 8: an unchanged offer";
    receive(ResponseTo(*refresh, 200, "", SdpText("192.0.2.9"),
                       "Session-Expires: 120;refresher=uac\r\n"));
    EXPECT_EQ(take()->methodStr(), "ACK");
    EXPECT_TRUE(takeEvents().empty());
    advance(60s);
    EXPECT_EQ(take()->methodStr(), "INVITE") << "the next refresh, 60 s after the last";
}

TEST_F(SessionTimerTest, AChangedAnswerToARefreshIsReported) {
    callAnsweredWith("120;refresher=uac");
    advance(60s);
    auto refresh = take();
    receive(ResponseTo(*refresh, 200, "", SdpText("192.0.2.77"),
                       "Session-Expires: 120;refresher=uac\r\n"));
    EXPECT_EQ(takeEvents(), (Events{"remote sdp changed 192.0.2.77"}));
}

TEST_F(SessionTimerTest, AnExpiredSessionEndsWithByeBeforeTheInterval) {
    ClientInviteSessionHandle call = callAnsweredWith("120;refresher=uas");
    EXPECT_FALSE(call->isSessionRefresher());
    advance(87s);
    EXPECT_TRUE(transport.sent.empty());
    advance(1s);  // RFC 4028 10: 120 - min(32, 120/3) seconds
    auto bye = take();
    EXPECT_EQ(bye->methodStr(), "BYE");
    EXPECT_NE(bye->header(ExtensionHeader("Reason")).front().value().find("Session timer"),
              std::string::npos);
    EXPECT_EQ(takeEvents(), (Events{"expired", "terminated Timeout"}));
}

TEST_F(SessionTimerTest, ThePeersRefreshKeepsTheSessionAliveWithoutTheApplication) {
    callAnsweredWith("120;refresher=uas");
    advance(50s);
    PeerRequest refresh;
    refresh.branch = "z9hG4bKrefresh";
    refresh.uri = invite->header(h_Contacts).front().uri().toString();
    refresh.from = "<sip:peer@example.com>;tag=b1";
    refresh.to = invite->header(h_From).toString();
    refresh.callId = invite->header(h_CallId).value();
    refresh.cseq = 10;
    refresh.body = SdpText("192.0.2.9");
    refresh.extra = "Session-Expires: 120;refresher=uac\r\nSupported: timer\r\n";
    receive(Text(refresh));
    auto ok = take();
    EXPECT_EQ(CodeOf(*ok), 200);
    EXPECT_EQ(SdpHostOf(*ok), "192.0.2.1") << "the answer agreed before";
    EXPECT_EQ(Expires(*ok), "120;uac");
    EXPECT_TRUE(takeEvents().empty());
    refresh.method = "ACK";
    refresh.branch = "z9hG4bKrefreshack";
    refresh.body.clear();
    receive(Text(refresh));
    advance(80s);
    EXPECT_TRUE(transport.sent.empty()) << "the refresh moved the expiry";
    advance(8s);
    EXPECT_EQ(take()->methodStr(), "BYE") << "88 s after the refresh";
}

TEST_F(SessionTimerTest, TheCalleeChoosesTheRefresherByTheProfileAndRefreshes) {
    handler.onOfferDo = [](InviteSessionHandle h) { h->provideAnswer(*MakeSdp("192.0.2.1")); };
    PeerRequest request;
    request.body = SdpText("192.0.2.9");
    request.extra = "Session-Expires: 100\r\nSupported: timer\r\n";
    receive(Text(request));
    ServerInviteSessionHandle call = handler.server;
    call->accept();
    auto ok = take();
    EXPECT_EQ(Expires(*ok), "100;uas") << "the profile prefers callee refreshes";
    ASSERT_EQ(ok->header(h_Requires).size(), 1u);
    EXPECT_EQ(ok->header(h_Requires).front().value(), "timer");
    receive(inDialog(*ok, "ACK", 1));
    advance(50s);
    auto refresh = take();
    EXPECT_EQ(refresh->methodStr(), "INVITE");
    EXPECT_EQ(Expires(*refresh), "100;uac") << "the callee refreshes as the re-INVITE's UAC";
}

TEST_F(SessionTimerTest, TooBriefAnIntervalIsRefused422) {
    PeerRequest request;
    request.body = SdpText("192.0.2.9");
    request.extra = "Session-Expires: 30\r\n";
    receive(Text(request));
    auto refusal = take();
    EXPECT_EQ(CodeOf(*refusal), 422);
    EXPECT_EQ(refusal->header(h_MinSE).value(), 90u);
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(SessionTimerTest, A422MakesTheInviteGoAgainWithTheIntervalAskedFor) {
    auto first = callOut();
    receive(ResponseTo(*first, 422, "b1", "", "Min-SE: 3600\r\n"));
    EXPECT_EQ(take()->methodStr(), "ACK");
    auto second = take();
    EXPECT_EQ(second->methodStr(), "INVITE");
    EXPECT_EQ(Expires(*second), "3600");
    EXPECT_EQ(second->header(h_CSeq).sequence(), first->header(h_CSeq).sequence() + 1);
    EXPECT_TRUE(takeEvents().empty());
    receive(ResponseTo(*second, 422, "b1", "", "Min-SE: 7200\r\n"));
    EXPECT_EQ(takeEvents(), (Events{"failure 422", "terminated Rejected msg"}))
        << "asked once only";
}

}  // namespace
}  // namespace sip
