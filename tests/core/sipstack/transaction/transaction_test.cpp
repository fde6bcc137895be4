#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "loopbacktransport.h"
#include "sipstack/message/extensionparameter.h"
#include "sipstack/message/headertypes.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/message/warningcategory.h"
#include "sipstack/transaction/postingtransactionlayer.h"
#include "sipstack/transaction/transactioncontroller.h"
#include "support/virtualeventloop.h"

namespace sip {
namespace {

using namespace std::chrono_literals;
using sipstacktest::LoopbackTransport;
using sipstacktest::RecordingUser;

constexpr FlowKey kFlow = 7;

std::string Request(const std::string& method, const std::string& branch,
                    const std::string& cseqMethod = "", const std::string& toTag = "") {
    return method +
           " sip:bob@example.com SIP/2.0\r\n"
           "Via: SIP/2.0/TCP peer.example.com:5070" +
           (branch.empty() ? "" : ";branch=" + branch) +
           "\r\n"
           "Max-Forwards: 70\r\n"
           "From: <sip:alice@example.com>;tag=ft\r\n"
           "To: <sip:bob@example.com>" +
           (toTag.empty() ? "" : ";tag=" + toTag) +
           "\r\n"
           "Call-ID: call-1\r\n"
           "CSeq: 1 " +
           (cseqMethod.empty() ? method : cseqMethod) +
           "\r\n"
           "Content-Length: 0\r\n\r\n";
}

std::unique_ptr<SipMessage> Response(const SipMessage& request, int code,
                                     const std::string& toTag = "totag") {
    std::string text = "SIP/2.0 " + std::to_string(code) + " Reason\r\n";
    for (const Via& via : request.header(h_Vias)) {
        std::string v;
        via.encode(v);
        text += "Via: " + v + "\r\n";
    }
    text += "From: " + request.header(h_From).toString() + "\r\n";
    text +=
        "To: " + request.header(h_To).toString() + (toTag.empty() ? "" : ";tag=" + toTag) + "\r\n";
    text += "Call-ID: " + request.header(h_CallId).value() + "\r\n";
    text += "CSeq: " + std::to_string(request.header(h_CSeq).sequence()) + " " +
            request.header(h_CSeq).unknownMethodName() + "\r\nContent-Length: 0\r\n\r\n";
    return SipMessage::make(text);
}

int CodeOf(const SipMessage& response) { return response.header(h_StatusLine).statusCode(); }

class TransactionTest : public ::testing::Test {
protected:
    void receive(const std::string& text, FlowKey flow = kFlow) {
        controller.receive(SipMessage::make(text), flow);
    }
    void receive(std::unique_ptr<SipMessage> message) {
        controller.receive(std::move(message), kFlow);
    }
    // Sends a request as the transaction user and returns it as the transport wrote it.
    std::unique_ptr<SipMessage> sendRequest(const std::string& method) {
        auto request = SipMessage::make(Request(method, ""));
        controller.sendRequest(std::move(request),
                               SendTarget{Uri("sip:proxy.example.com;transport=tcp"), kFlow});
        return transport.take().parsed();
    }
    void answer(const SipMessage& request, int code) {
        auto response = Response(request, code);
        controller.sendResponse(std::move(response));
    }
    const char* state(const std::string& id) { return controller.stateName(id); }

    testsupport::VirtualEventLoop loop;
    LoopbackTransport transport;
    RecordingUser user;
    TransactionController controller{transport, user};
};

// ---- client INVITE ---------------------------------------------------------------------

TEST_F(TransactionTest, ClientInviteGetsABranchAndTimesOutWithTimerB) {
    auto invite = sendRequest("INVITE");
    const std::string branch = invite->header(h_Vias).front().param(p_branch);
    EXPECT_EQ(branch.rfind("z9hG4bK", 0), 0u);
    const std::string id = TransactionController::clientId(*invite);
    EXPECT_STREQ(state(id), "Calling");
    loop.AdvanceBy(31999ms);
    EXPECT_TRUE(user.responses.empty());
    loop.AdvanceBy(1ms);
    ASSERT_EQ(user.responses.size(), 1u);
    EXPECT_EQ(CodeOf(*user.responses[0].first), 408);
    EXPECT_EQ(state(id), nullptr);
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(TransactionTest, ClientInviteInProceedingWaitsForTheFinalResponse) {
    auto invite = sendRequest("INVITE");
    receive(Response(*invite, 180));
    EXPECT_STREQ(state(TransactionController::clientId(*invite)), "Proceeding");
    loop.AdvanceBy(60s);
    ASSERT_EQ(user.responses.size(), 1u);
    EXPECT_EQ(CodeOf(*user.responses[0].first), 180);
    EXPECT_EQ(user.responses[0].second, kFlow);
}

TEST_F(TransactionTest, ClientInviteAcceptedPassesEvery2xxUntilTimerM) {
    auto invite = sendRequest("INVITE");
    const std::string id = TransactionController::clientId(*invite);
    receive(Response(*invite, 200, "fork1"));
    EXPECT_STREQ(state(id), "Accepted");
    receive(Response(*invite, 200, "fork2"));
    receive(Response(*invite, 486, "fork3"));
    ASSERT_EQ(user.responses.size(), 2u);
    EXPECT_EQ(user.responses[1].first->header(h_To).param(p_tag), "fork2");
    EXPECT_TRUE(transport.sent.empty()) << "a 2xx is acknowledged by the transaction user";
    loop.AdvanceBy(31999ms);
    EXPECT_STREQ(state(id), "Accepted");
    loop.AdvanceBy(1ms);
    EXPECT_EQ(state(id), nullptr);
    // A late 2xx still reaches the transaction user (RFC 6026 7.2); a late failure does not.
    receive(Response(*invite, 200, "fork4"));
    receive(Response(*invite, 503, "fork5"));
    EXPECT_EQ(user.responses.size(), 3u);
}

TEST_F(TransactionTest, ClientInviteAcknowledgesAFailureItself) {
    auto invite = sendRequest("INVITE");
    receive(Response(*invite, 486, "busy"));
    auto ack = transport.take().parsed();
    EXPECT_EQ(ack->method(), ACK);
    EXPECT_EQ(ack->header(h_RequestLine).uri(), invite->header(h_RequestLine).uri());
    EXPECT_EQ(ack->header(h_Vias).front().param(p_branch),
              invite->header(h_Vias).front().param(p_branch));
    EXPECT_EQ(ack->header(h_To).param(p_tag), "busy");
    EXPECT_EQ(ack->header(h_CSeq).sequence(), invite->header(h_CSeq).sequence());
    EXPECT_EQ(ack->header(h_CSeq).method(), ACK);
    ASSERT_EQ(user.responses.size(), 1u);
    EXPECT_EQ(controller.size(), 0u);
    receive(Response(*invite, 486, "busy"));
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_EQ(user.responses.size(), 1u);
}

// ---- client non-INVITE ---------------------------------------------------------------

TEST_F(TransactionTest, ClientNonInviteTimerFRunsThroughProceeding) {
    auto options = sendRequest("OPTIONS");
    const std::string id = TransactionController::clientId(*options);
    EXPECT_STREQ(state(id), "Trying");
    receive(Response(*options, 100, ""));
    EXPECT_STREQ(state(id), "Proceeding");
    loop.AdvanceBy(32s);
    ASSERT_EQ(user.responses.size(), 2u);
    EXPECT_EQ(CodeOf(*user.responses[1].first), 408);
    EXPECT_EQ(user.responses[1].second, 0u);
    EXPECT_EQ(state(id), nullptr);
}

TEST_F(TransactionTest, ClientNonInviteEndsOnItsFinalResponseAndDropsRetransmissions) {
    auto message = sendRequest("MESSAGE");
    receive(Response(*message, 200));
    receive(Response(*message, 200));
    EXPECT_EQ(user.responses.size(), 1u);
    EXPECT_EQ(controller.size(), 0u);
    EXPECT_EQ(loop.ActiveTimers(), 0u);
}

struct FailureCase {
    const char* name;
    const char* method;
    bool closeConnection;  // otherwise the transport reports a failed send
};

class TransportFailureTest : public TransactionTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TransportFailureTest, AClientTransactionFailsWith503) {
    const FailureCase& c = GetParam();
    auto request = sendRequest(c.method);
    if (c.closeConnection) {
        controller.onConnectionTerminated(kFlow);
    } else {
        controller.onTransportFailure(TransactionController::clientId(*request), "refused");
    }
    ASSERT_EQ(user.responses.size(), 1u);
    const SipMessage& failure = *user.responses[0].first;
    EXPECT_EQ(CodeOf(failure), 503);
    // Why, for the user: the transport's reason as a Warning of the local response.
    ASSERT_EQ(failure.header(h_Warnings).size(), 1u);
    EXPECT_EQ(failure.header(h_Warnings).front().code(), 399);
    EXPECT_EQ(failure.header(h_Warnings).front().text(),
              c.closeConnection ? "connection closed" : "refused");
    EXPECT_EQ(controller.size(), 0u);
    EXPECT_EQ(user.closed.size(), c.closeConnection ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TransportFailureTest,
                         ::testing::Values(FailureCase{"invite_send", "INVITE", false},
                                           FailureCase{"invite_close", "INVITE", true},
                                           FailureCase{"register_send", "REGISTER", false},
                                           FailureCase{"register_close", "REGISTER", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransactionTest, AClosedConnectionLeavesTransactionsOnOtherFlows) {
    auto request = sendRequest("REGISTER");
    controller.onConnectionTerminated(kFlow + 1);
    EXPECT_TRUE(user.responses.empty());
    EXPECT_EQ(controller.size(), 1u);
    EXPECT_EQ(user.closed, std::vector<FlowKey>{kFlow + 1});
}

// ---- server INVITE -------------------------------------------------------------------

TEST_F(TransactionTest, ServerInviteSends100AfterTwoHundredMilliseconds) {
    receive(Request("INVITE", "z9hG4bKinv"));
    ASSERT_EQ(user.requests.size(), 1u);
    EXPECT_EQ(user.requests[0].second, kFlow);
    loop.AdvanceBy(199ms);
    EXPECT_TRUE(transport.sent.empty());
    loop.AdvanceBy(1ms);
    auto sent = transport.take();
    EXPECT_EQ(CodeOf(*sent.parsed()), 100);
    EXPECT_EQ(sent.target.flow, kFlow);
    EXPECT_EQ(sent.target.destination.host(), "peer.example.com");
    EXPECT_EQ(sent.target.destination.port(), 5070);
}

TEST_F(TransactionTest, ServerInviteSendsNo100WhenAnsweredInTime) {
    receive(Request("INVITE", "z9hG4bKinv"));
    answer(*user.requests[0].first, 180);
    loop.AdvanceBy(1s);
    EXPECT_EQ(CodeOf(*transport.take().parsed()), 180);
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(TransactionTest, ServerInviteResendsTheLastProvisionalForARetransmission) {
    receive(Request("INVITE", "z9hG4bKinv"));
    receive(Request("INVITE", "z9hG4bKinv"));
    EXPECT_TRUE(transport.sent.empty()) << "nothing was sent yet";
    answer(*user.requests[0].first, 183);
    transport.take();
    receive(Request("INVITE", "z9hG4bKinv"));
    EXPECT_EQ(CodeOf(*transport.take().parsed()), 183);
    EXPECT_EQ(user.requests.size(), 1u);
}

TEST_F(TransactionTest, ServerInviteFailureWaitsForItsAck) {
    receive(Request("INVITE", "z9hG4bKinv"));
    const std::string id = TransactionController::serverId(*user.requests[0].first);
    answer(*user.requests[0].first, 486);
    transport.take();
    EXPECT_STREQ(state(id), "Completed");
    receive(Request("INVITE", "z9hG4bKinv"));
    EXPECT_EQ(CodeOf(*transport.take().parsed()), 486);
    receive(Request("ACK", "z9hG4bKinv", "", "totag"));
    EXPECT_EQ(state(id), nullptr);
    EXPECT_EQ(user.requests.size(), 1u) << "the ACK of a failure stays in the transaction";
}

TEST_F(TransactionTest, ServerInviteFailureEndsWithTimerHWithoutAck) {
    receive(Request("INVITE", "z9hG4bKinv"));
    const std::string id = TransactionController::serverId(*user.requests[0].first);
    answer(*user.requests[0].first, 603);
    loop.AdvanceBy(31999ms);
    EXPECT_STREQ(state(id), "Completed");
    loop.AdvanceBy(1ms);
    EXPECT_EQ(state(id), nullptr);
}

TEST_F(TransactionTest, ServerInviteAcceptedAbsorbsRetransmissionsUntilTimerL) {
    receive(Request("INVITE", "z9hG4bKinv"));
    const std::string id = TransactionController::serverId(*user.requests[0].first);
    answer(*user.requests[0].first, 200);
    transport.take();
    EXPECT_STREQ(state(id), "Accepted");
    receive(Request("INVITE", "z9hG4bKinv"));
    EXPECT_TRUE(transport.sent.empty());
    answer(*user.requests[0].first, 200);
    EXPECT_EQ(CodeOf(*transport.take().parsed()), 200) << "the user's own 2xx resend goes out";
    receive(Request("ACK", "z9hG4bKack", "", "totag"));
    ASSERT_EQ(user.requests.size(), 2u);
    EXPECT_EQ(user.requests[1].first->method(), ACK);
    loop.AdvanceBy(32s);
    EXPECT_EQ(state(id), nullptr);
    EXPECT_EQ(user.requests.size(), 2u);
}

TEST_F(TransactionTest, CancelOfAPendingInviteIsAnswered200AndPassedOn) {
    receive(Request("INVITE", "z9hG4bKinv"));
    receive(Request("CANCEL", "z9hG4bKinv"));
    auto ok = transport.take().parsed();
    EXPECT_EQ(CodeOf(*ok), 200);
    EXPECT_EQ(ok->header(h_CSeq).method(), CANCEL);
    ASSERT_EQ(user.requests.size(), 2u);
    EXPECT_EQ(user.requests[1].first->method(), CANCEL);
    answer(*user.requests[0].first, 487);
    EXPECT_EQ(CodeOf(*transport.take().parsed()), 487);
}

TEST_F(TransactionTest, CancelOfARungInviteIsAnswered487InItsDialogWithoutTheUser) {
    receive(Request("INVITE", "z9hG4bKinv"));
    const std::string id = TransactionController::serverId(*user.requests[0].first);
    auto ringing = Response(*user.requests[0].first, 180);
    ringing->header(h_Contacts).push_back(NameAddr("<sip:bob@192.0.2.1;transport=tcp>"));
    controller.sendResponse(std::move(ringing));
    transport.take();

    receive(Request("CANCEL", "z9hG4bKinv"));
    auto ok = transport.take().parsed();
    EXPECT_EQ(CodeOf(*ok), 200);
    EXPECT_EQ(ok->header(h_CSeq).method(), CANCEL);
    auto terminated = transport.take().parsed();
    EXPECT_EQ(CodeOf(*terminated), 487);
    EXPECT_EQ(terminated->header(h_CSeq).method(), INVITE);
    EXPECT_EQ(terminated->header(h_To).param(p_tag), "totag") << "in the early dialog";
    EXPECT_FALSE(terminated->exists(h_Contacts));
    EXPECT_STREQ(state(id), "Completed");
    ASSERT_EQ(user.cancelled.size(), 1u);
    EXPECT_EQ(user.cancelled[0].first->method(), CANCEL);
    EXPECT_EQ(user.requests.size(), 1u) << "the user is not asked to answer the INVITE";

    answer(*user.requests[0].first, 200);
    EXPECT_TRUE(transport.sent.empty()) << "a 2xx that crossed the CANCEL is dropped";
    receive(Request("ACK", "z9hG4bKinv", "", "totag"));
    EXPECT_EQ(state(id), nullptr);
}

TEST_F(TransactionTest, CancelOfNothingPendingIs481) {
    receive(Request("CANCEL", "z9hG4bKnone"));
    EXPECT_EQ(CodeOf(*transport.take().parsed()), 481);
    EXPECT_TRUE(user.requests.empty());
    receive(Request("INVITE", "z9hG4bKinv"));
    answer(*user.requests[0].first, 200);
    transport.take();
    receive(Request("CANCEL", "z9hG4bKinv"));
    EXPECT_EQ(CodeOf(*transport.take().parsed()), 481) << "an answered INVITE cannot be cancelled";
}

TEST_F(TransactionTest, ServerTransactionsOverAClosedConnectionEnd) {
    receive(Request("INVITE", "z9hG4bKinv"));
    receive(Request("OPTIONS", "z9hG4bKopt"));
    controller.onConnectionTerminated(kFlow);
    EXPECT_EQ(controller.size(), 0u);
    EXPECT_EQ(loop.ActiveTimers(), 0u);
    answer(*user.requests[0].first, 200);
    EXPECT_TRUE(transport.sent.empty());
}

// ---- server non-INVITE ---------------------------------------------------------------

TEST_F(TransactionTest, ServerNonInviteAbsorbsThenRepeatsItsProvisional) {
    receive(Request("SUBSCRIBE", "z9hG4bKsub"));
    const std::string id = TransactionController::serverId(*user.requests[0].first);
    EXPECT_STREQ(state(id), "Trying");
    receive(Request("SUBSCRIBE", "z9hG4bKsub"));
    EXPECT_TRUE(transport.sent.empty());
    answer(*user.requests[0].first, 100);
    transport.take();
    EXPECT_STREQ(state(id), "Proceeding");
    receive(Request("SUBSCRIBE", "z9hG4bKsub"));
    EXPECT_EQ(CodeOf(*transport.take().parsed()), 100);
    answer(*user.requests[0].first, 202);
    EXPECT_EQ(CodeOf(*transport.take().parsed()), 202);
    EXPECT_EQ(state(id), nullptr);
    EXPECT_EQ(user.requests.size(), 1u);
    answer(*user.requests[0].first, 200);
    EXPECT_TRUE(transport.sent.empty()) << "a second final response has no transaction";
}

TEST_F(TransactionTest, Rfc2543RequestsMatchWithoutTheMagicCookie) {
    receive(Request("INVITE", "oldbranch"));
    receive(Request("INVITE", "oldbranch"));
    EXPECT_EQ(user.requests.size(), 1u);
    answer(*user.requests[0].first, 480);
    transport.take();
    receive(Request("ACK", "oldbranch", "", "totag"));
    EXPECT_EQ(controller.size(), 0u);
    EXPECT_EQ(user.requests.size(), 1u);
}

TEST_F(TransactionTest, TheSameBranchFromAnotherSenderIsAnotherTransaction) {
    receive(Request("OPTIONS", "z9hG4bKsame"));
    std::string other = Request("OPTIONS", "z9hG4bKsame");
    other.replace(other.find("peer.example.com:5070"), 21, "other.example.com:5070");
    receive(other);
    EXPECT_EQ(user.requests.size(), 2u);
}

TEST_F(TransactionTest, AMalformedRequestIsAnswered400WithoutReachingTheUser) {
    std::string bad = Request("OPTIONS", "z9hG4bKbad");
    bad.replace(bad.find("CSeq: 1 OPTIONS"), 15, "CSeq: 1 INVITE");
    receive(bad);
    EXPECT_EQ(CodeOf(*transport.take().parsed()), 400);
    EXPECT_TRUE(user.requests.empty());
    EXPECT_EQ(controller.size(), 0u);
}

TEST_F(TransactionTest, AnUnanswerableMessageIsDropped) {
    std::string noVia = Request("OPTIONS", "z9hG4bKx");
    noVia.erase(noVia.find("Via:"), noVia.find("Max-Forwards") - noVia.find("Via:"));
    receive(noVia);
    std::string response = "SIP/2.0 200 OK\r\nCall-ID: x\r\nContent-Length: 0\r\n\r\n";
    receive(response);
    EXPECT_TRUE(user.requests.empty());
    EXPECT_TRUE(user.responses.empty());
}

// The refusal is an overload answer like any other: the peer learns when to try again.
TEST_F(TransactionTest, BeyondTheLimitRequestsAreAnswered503WithRetryAfter) {
    TransactionController small(transport, user, 1);
    small.receive(SipMessage::make(Request("OPTIONS", "z9hG4bK1")), kFlow);
    small.receive(SipMessage::make(Request("OPTIONS", "z9hG4bK2")), kFlow);
    EXPECT_EQ(user.requests.size(), 1u);
    const auto refused = transport.take().parsed();
    EXPECT_EQ(CodeOf(*refused), 503);
    ASSERT_TRUE(refused->exists(h_RetryAfter));
    EXPECT_EQ(refused->header(h_RetryAfter).value(), Helper::kOverloadRetryAfterSeconds);
    EXPECT_FALSE(refused->header(h_To).param(p_tag).empty());
}

}  // namespace
}  // namespace sip

namespace sip {
namespace {

// The usage manager's thread hands messages to a transaction layer on another thread.
TEST(PostingTransactionLayerTest, CallsArriveOnTheTransactionLayersThread) {
    testsupport::VirtualEventLoop stackLoop;
    LoopbackTransport transport;
    RecordingUser user;
    auto controller = std::make_shared<TransactionController>(transport, user);
    PostingTransactionLayer posting(controller, stackLoop.GetHandle());
    std::thread guiThread([&] {
        posting.sendRequest(SipMessage::make(Request("OPTIONS", "")),
                            SendTarget{Uri("sip:proxy.example.com"), 1});
    });
    guiThread.join();
    EXPECT_TRUE(transport.sent.empty()) << "nothing runs on the calling thread";
    ASSERT_TRUE(stackLoop.RunUntil([&] { return !transport.sent.empty(); }, 5s));
    EXPECT_EQ(transport.take().target.flow, 1u);
    EXPECT_EQ(controller->size(), 1u);
}

TEST(PostingTransactionLayerTest, CallsAfterTheLayerHasGoneAreDropped) {
    testsupport::VirtualEventLoop stackLoop;
    LoopbackTransport transport;
    RecordingUser user;
    auto controller = std::make_shared<TransactionController>(transport, user);
    PostingTransactionLayer posting(controller, stackLoop.GetHandle());
    posting.sendResponse(Response(*SipMessage::make(Request("OPTIONS", "z9hG4bKx")), 200));
    controller.reset();
    stackLoop.RunPending();
    EXPECT_TRUE(transport.sent.empty());
}

}  // namespace
}  // namespace sip
