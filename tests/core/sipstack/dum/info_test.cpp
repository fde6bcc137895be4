#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "invitesessionfixture.h"
#include "sipstack/dum/usageuseexception.h"
#include "sipstack/message/plaincontents.h"

namespace sip {
namespace {

using sipstacktest::CodeOf;
using sipstacktest::MakeSdp;
using sipstacktest::ResponseTo;
using Events = std::vector<std::string>;

// An outgoing call the peer answered; INFO in both directions on it.
class InfoTest : public sipstacktest::InviteSessionFixture {
protected:
    InfoTest() {
        profile->addAllowedMethod(INFO);
        profile->addSupportedMimeType(INFO, Mime("application", "dtmf-relay"));
        invite = callOut();
        receive(ResponseTo(*invite, 200, "b1", sipstacktest::SdpText("192.0.2.9")));
        take();
        takeEvents();
        call = handler.clients.at(0);
    }

    static PlainContents Record(const std::string& state) {
        return PlainContents("Record: " + state);
    }
    // An INFO from the peer in the call.
    std::string peerInfo(unsigned cseq) {
        sipstacktest::PeerRequest info;
        info.method = "INFO";
        info.branch = "z9hG4bKinfo" + std::to_string(cseq);
        info.uri = invite->header(h_Contacts).front().uri().toString();
        info.from = "<sip:peer@example.com>;tag=b1";
        info.to = invite->header(h_From).toString();
        info.callId = invite->header(h_CallId).value();
        info.cseq = cseq;
        info.extra = "Content-Type: application/dtmf-relay\r\n";
        std::string text = Text(info);
        const std::string body = "Signal= 5\r\nDuration= 100\r\n";
        text.replace(text.find("Content-Length: 0"), 17,
                     "Content-Length: " + std::to_string(body.size()));
        return text + body;
    }

    std::unique_ptr<SipMessage> invite;
    ClientInviteSessionHandle call;
};

TEST_F(InfoTest, OneInfoAtATimeTheOthersWaitInOrder) {
    call->info(Record("on"));
    auto first = take();
    EXPECT_EQ(first->methodStr(), "INFO");
    EXPECT_EQ(first->getBody(), "Record: on");
    EXPECT_TRUE(first->exists(ExtensionHeader("X-Ready"))) << "onReadyToSend ran before it went";
    call->info(Record("off"));
    EXPECT_TRUE(transport.sent.empty()) << "queued behind the open INFO";

    receive(ResponseTo(*first, 200, ""));
    EXPECT_EQ(takeEvents(), (Events{"info success 200"}));
    auto second = take();
    EXPECT_EQ(second->getBody(), "Record: off");
    EXPECT_GT(second->header(h_CSeq).sequence(), first->header(h_CSeq).sequence());
    receive(ResponseTo(*second, 488, ""));
    EXPECT_EQ(takeEvents(), (Events{"info failure 488"}));
    EXPECT_TRUE(call->isConnected());
}

TEST_F(InfoTest, A481ToAnInfoEndsTheSession) {
    call->info(Record("on"));
    auto info = take();
    receive(ResponseTo(*info, 481, ""));
    EXPECT_EQ(takeEvents(), (Events{"info failure 481", "terminated Error msg"}));
    EXPECT_TRUE(transport.sent.empty()) << "no BYE for a dialog the peer does not have";
}

TEST_F(InfoTest, TheApplicationAnswersThePeersInfoOrItGets500) {
    handler.onInfoDo = [](InviteSessionHandle h) { h->acceptNIT(); };
    receive(peerInfo(5));
    EXPECT_EQ(takeEvents(), (Events{"info Signal= 5\r\nDuration= 100\r\n"}));
    EXPECT_EQ(sentSummary(), (Events{"200 INFO"}));

    handler.onInfoDo = nullptr;
    receive(peerInfo(6));
    EXPECT_EQ(sentSummary(), (Events{"500 INFO"}));
    EXPECT_THROW(call->acceptNIT(), UsageUseException) << "nothing left to answer";
}

TEST_F(InfoTest, NoInfoBeforeTheCallIsUp) {
    auto second = callOut();
    receive(ResponseTo(*second, 180, "c1"));
    ClientInviteSessionHandle early = handler.clients.back();
    EXPECT_THROW(early->info(Record("on")), UsageUseException);
    EXPECT_TRUE(transport.sent.empty());
}

}  // namespace
}  // namespace sip
