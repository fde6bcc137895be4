#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "invitesessionfixture.h"
#include "sipstack/dum/earlyprovisionalhandler.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/transaction/itransactionlayer.h"

namespace sip {
namespace {

using namespace std::chrono_literals;
using namespace sipstacktest;
using Events = std::vector<std::string>;

// Rings every INVITE for one account, unless told not to; marks what it decorates.
class RingAll : public EarlyProvisionalHandler {
public:
    std::shared_ptr<const UserProfile> ringingProfile(const SipMessage&) override {
        return ring ? account : nullptr;
    }
    void decorate(const SipMessage&, SipMessage& ringing) override {
        ringing.addHeaderText("X-Early", "1");
    }
    std::vector<int> provisionalCodes() const override { return codes; }

    bool ring = true;
    std::vector<int> codes{180};
    std::shared_ptr<UserProfile> account = [] {
        auto profile = std::make_shared<UserProfile>();
        profile->setDefaultFrom(NameAddr("<sip:alice@example.com>"));
        return profile;
    }();
};

// The INVITE reaches the usage manager as the stack thread would hand it over: queued, and
// handled only when the test pumps the usage manager's thread.
class EarlyRingingTest : public sipstacktest::InviteSessionFixture {
protected:
    EarlyRingingTest() {
        dum.setEarlyProvisionalHandler(ringer);
        handler.onOfferDo = [](InviteSessionHandle h) { h->provideAnswer(*MakeSdp("192.0.2.1")); };
    }

    void queueInvite(const PeerRequest& invite) {
        controller.receive(SipMessage::make(Text(invite)), kFlow);
    }
    static PeerRequest OfferingInvite() {
        PeerRequest invite;
        invite.body = SdpText("192.0.2.9");
        return invite;
    }

    std::shared_ptr<RingAll> ringer = std::make_shared<RingAll>();
};

TEST_F(EarlyRingingTest, AnAdmittedInviteRingsBeforeTheUsageManagerHandlesIt) {
    queueInvite(OfferingInvite());
    auto ringing = take();
    ASSERT_EQ(CodeOf(*ringing), 180) << "sent from the queuing thread";
    EXPECT_TRUE(handler.events.empty()) << "the usage manager has not run yet";
    const std::string tag = ringing->header(h_To).param(p_tag);
    EXPECT_FALSE(tag.empty());
    ASSERT_FALSE(ringing->header(h_Contacts).empty());
    EXPECT_EQ(ringing->header(h_Contacts).front().uri().user(), "alice") << "the account's Contact";
    EXPECT_TRUE(ringing->exists(ExtensionHeader("X-Early")));

    pump();
    EXPECT_EQ(takeEvents(), (Events{"new server offer", "offer 192.0.2.9"}));
    ServerInviteSessionHandle call = handler.server;
    ASSERT_TRUE(call.isValid());
    EXPECT_TRUE(call->rangEarly());
    call->provisional(180);
    EXPECT_TRUE(transport.sent.empty()) << "the caller has its 180 already";
    advance(60s);
    auto repeated = take();
    EXPECT_EQ(CodeOf(*repeated), 180) << "repeated every minute like any 180";
    EXPECT_EQ(repeated->header(h_To).param(p_tag), tag);

    call->accept();
    auto ok = take();
    EXPECT_EQ(CodeOf(*ok), 200);
    EXPECT_EQ(ok->header(h_To).param(p_tag), tag) << "the early 180's dialog is the call's";
    receive(inDialog(*ok, "ACK", 1));
    EXPECT_EQ(takeEvents(), (Events{"connected server"}));
}

TEST_F(EarlyRingingTest, AnotherProvisionalAfterTheEarlyRingingIsSent) {
    queueInvite(OfferingInvite());
    EXPECT_EQ(sentSummary(), (Events{"180 INVITE"}));
    pump();
    handler.server->provisional(183, true);
    EXPECT_EQ(sentSummary(), (Events{"183 INVITE"}));
    handler.server->provisional(180);
    EXPECT_EQ(sentSummary(), (Events{"180 INVITE"})) << "not the adopted one any more";
}

// A handler that answers 183 before ringing has both sent from the queuing thread, in its order
// and in one early dialog; the session takes the last as its own, so neither is sent again.
TEST_F(EarlyRingingTest, EarlyProvisionalsGoOutInTheHandlersOrderAndTheLastIsAdopted) {
    ringer->codes = {183, 180};
    queueInvite(OfferingInvite());
    auto progress = take();
    auto ringing = take();
    ASSERT_EQ(CodeOf(*progress), 183);
    ASSERT_EQ(CodeOf(*ringing), 180);
    EXPECT_TRUE(handler.events.empty()) << "the usage manager has not run yet";
    const std::string tag = ringing->header(h_To).param(p_tag);
    EXPECT_EQ(progress->header(h_To).param(p_tag), tag);
    for (const auto* provisional : {progress.get(), ringing.get()}) {
        EXPECT_TRUE(provisional->exists(ExtensionHeader("X-Early")));
        ASSERT_FALSE(provisional->header(h_Contacts).empty());
        EXPECT_EQ(provisional->header(h_Contacts).front().uri().user(), "alice");
    }

    pump();
    takeEvents();
    ASSERT_TRUE(handler.server.isValid());
    handler.server->provisional(180);
    EXPECT_TRUE(transport.sent.empty()) << "the caller has its 180 already";
    advance(60s);
    EXPECT_EQ(sentSummary(), (Events{"180 INVITE"})) << "the 180 is the one repeated";
}

// The usage manager's own answer is the only one: no 180 comes before a refusal it foresees.
TEST_F(EarlyRingingTest, InvitesThatWouldBeRefusedOrAreNotAdmittedDoNotRingEarly) {
    struct Case {
        const char* name;
        std::string extra;
        std::string body;
        bool admitted;
        const char* answer;
    };
    const Case cases[] = {
        {"not admitted", "", SdpText("192.0.2.9"), false, ""},
        {"unsupported extension", "Require: foo\r\n", SdpText("192.0.2.9"), true, "420 INVITE"},
        {"malformed offer", "", "v=0\r\nm=audio notaport RTP/AVP 0\r\n", true, "400 INVITE"},
        {"session interval too brief", "Session-Expires: 30\r\n", SdpText("192.0.2.9"), true,
         "422 INVITE"},
    };
    int call = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ringer->ring = c.admitted;
        PeerRequest invite;
        invite.callId = "call-refused-" + std::to_string(++call);
        invite.branch = "z9hG4bKrefused" + std::to_string(call);
        invite.extra = c.extra;
        invite.body = c.body;
        queueInvite(invite);
        EXPECT_TRUE(transport.sent.empty()) << "nothing before the usage manager ran";
        pump();
        const Events sent = sentSummary();
        EXPECT_EQ(sent, std::string(c.answer).empty() ? Events{} : Events{c.answer});
        takeEvents();
    }
}

TEST_F(EarlyRingingTest, WithoutTheHandlerTheInviteWaitsForTheUsageManager) {
    dum.setEarlyProvisionalHandler(nullptr);
    queueInvite(OfferingInvite());
    EXPECT_TRUE(transport.sent.empty());
    pump();
    ASSERT_TRUE(handler.server.isValid());
    EXPECT_FALSE(handler.server->rangEarly());
    handler.server->provisional(180);
    EXPECT_EQ(sentSummary(), (Events{"180 INVITE"}));
}

// The transaction layer as the usage manager's own thread reaches it: a hand-over to the stack
// thread, counted here and never delivered.
class HandedOver : public ITransactionLayer {
public:
    void sendRequest(std::unique_ptr<SipMessage>, const SendTarget&) override { ++requests; }
    void sendResponse(std::unique_ptr<SipMessage>) override { ++responses; }

    int requests = 0;
    int responses = 0;
};

// A usage manager on its own thread, with the stack thread's transaction layer for what it
// answers on the queuing thread, and room for one queued request.
class EarlyRingingLayersTest : public ::testing::Test {
protected:
    EarlyRingingLayersTest() {
        dum.setInviteSessionHandler(&handler);
        dum.setEarlyProvisionalHandler(ringer);
        dum.setWakeup([this] { sentAtWakeups.push_back(transport.sent.size()); });
    }

    void queueInvite(const std::string& callId) {
        PeerRequest invite;
        invite.callId = callId;
        invite.branch = "z9hG4bK" + callId;
        invite.body = SdpText("192.0.2.9");
        controller.receive(SipMessage::make(Text(invite)), kFlow);
    }
    Events sentSummary() {
        Events out;
        while (!transport.sent.empty()) {
            auto message = transport.take().parsed();
            out.push_back(std::to_string(CodeOf(*message)) + " " + message->methodStr());
        }
        return out;
    }

    static constexpr FlowKey kFlow = 3;
    testsupport::VirtualEventLoop loop;
    sipstacktest::LoopbackTransport transport;
    HandedOver handedOver;
    DialogUsageManager dum{handedOver, 1, &controller};
    TransactionController controller{transport, dum};
    sipstacktest::RecordingInviteHandler handler;
    std::shared_ptr<RingAll> ringer = std::make_shared<RingAll>();
    std::vector<std::size_t> sentAtWakeups;
};

// What the queuing thread answers leaves through the layer of that thread while the request is
// being handled, before the usage manager's thread is woken (which could otherwise hold up the
// 180); what the usage manager's thread answers is handed over as before.
TEST_F(EarlyRingingLayersTest, QueuingThreadAnswersLeaveBeforeTheWakeUpAndOthersAreHandedOver) {
    queueInvite("call-a");
    EXPECT_EQ(sentSummary(), (Events{"180 INVITE"}));
    EXPECT_EQ(sentAtWakeups, std::vector<std::size_t>{1}) << "the 180 left before the wake-up";

    queueInvite("call-b");
    EXPECT_EQ(sentSummary(), (Events{"180 INVITE", "503 INVITE"})) << "the queue was full";
    EXPECT_EQ(handedOver.responses, 0);

    while (dum.process()) {
    }
    ASSERT_TRUE(handler.server.isValid());
    handler.server->reject(486);
    EXPECT_EQ(handedOver.responses, 1) << "the usage manager's own answer";
    EXPECT_TRUE(transport.sent.empty());
}

}  // namespace
}  // namespace sip
