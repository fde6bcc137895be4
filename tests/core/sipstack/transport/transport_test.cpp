#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dnsmasq.h"
#include "floodpeer.h"
#include "orliskutils/logging.h"
#include "orliskutils/textconversion.h"
#include "platform/localmachine.h"
#include "sipstack/message/extensionparameter.h"
#include "sipstack/message/headertypes.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/uri.h"
#include "sipstack/message/via.h"
#include "sipstack/transport/connection.h"
#include "sipstack/transport/connectionterminated.h"
#include "sipstack/transport/fdpollgrp.h"
#include "sipstack/transport/keepalivepong.h"
#include "sipstack/transport/messagefifo.h"
#include "sipstack/transport/postable.h"
#include "sipstack/transport/receivedmessage.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/sipstack.h"
#include "sipstack/transport/tcpbasetransport.h"
#include "sipstack/transport/tlsfailure.h"
#include "streampeer.h"
#include "support/freeport.h"
#include "support/loopbackaddress.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "testca.h"

namespace sip {
namespace {

using namespace std::chrono_literals;
using sipstacktest::StreamPeer;

const std::string kOptions =
    "OPTIONS sip:server@localhost SIP/2.0\r\nVia: SIP/2.0/TCP client.invalid;branch=z9hG4bK776\r\n"
    "Max-Forwards: 70\r\nTo: <sip:server@localhost>\r\nFrom: <sip:me@localhost>;tag=1\r\n"
    "Call-ID: transport-test\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";

std::string Response(int cseq, const std::string& body = {}) {
    return "SIP/2.0 200 OK\r\nVia: SIP/2.0/TCP client.invalid;branch=z9hG4bK776\r\nTo: "
           "<sip:server@localhost>;tag=2\r\n"
           "From: <sip:me@localhost>;tag=1\r\nCall-ID: transport-test\r\nCSeq: " +
           std::to_string(cseq) + " OPTIONS\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

struct SendOutcome {
    bool done = false;
    Tuple flow;
    std::string error;
};

// The stack runs on the test's thread: its timers on a virtual loop, its sockets on real
// loopback connections, pumped until what a test waits for happens (with a deadline).
class TransportTest : public ::testing::Test {
protected:
    TransportTest() : mServerCertificate(mCa.IssueServerCertificate({})) {
        const auto caFile = mCa.WriteCertificate(mDir.Path());
        mCaFolder = mDir.Path() / "certs";
        localmachine::PrepareCerts(orlisk::Utf8ToWideString(mCaFolder.string()),
                                   orlisk::Utf8ToWideString(caFile.string()));
    }

    void makeStack(bool validate = true, MessageLimits limits = {}, DnsStub::Config dns = {}) {
        auto security = std::make_unique<Security>();
        security->setCaDirectory(mCaFolder.string());
        security->setValidation(validate);
        mStack = std::make_unique<SipStack>(std::move(security), SipStackOptions{dns, limits});
        for (auto type : {TransportType::TCP, TransportType::TLS}) {
            for (auto version : {IpVersion::V4, IpVersion::V6}) {
                mStack->addTransport(type, 5060, version);
            }
        }
        mStack->setMessageSink(&mReceived);
        mStack->registerForConnectionTermination(&mTerminated);
    }

    StreamPeer::Options tlsPeer(const labserver::TestCa::Leaf& leaf,
                                std::string address = "127.0.0.1") {
        return {std::move(address), true, leaf.certificatePem, leaf.privateKeyPem, true};
    }

    bool pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            mStack->getPollGrp().waitAndProcess(20ms);
        }
        return true;
    }

    SendOutcome send(const Tuple& destination, const std::string& text = kOptions) {
        auto outcome = std::make_shared<SendOutcome>();
        mStack->send(SipMessage::make(text), destination,
                     [outcome](const Tuple& flow, const std::string& error) {
                         *outcome = {true, flow, error};
                     });
        EXPECT_TRUE(pump([&] { return outcome->done; })) << "send never completed";
        return *outcome;
    }

    template <class T>
    std::unique_ptr<T> next(MessageFifo& fifo) {
        std::unique_ptr<Message> message;
        pump([&] { return (message = fifo.getNext()) != nullptr; });
        if (!message) {
            ADD_FAILURE() << "nothing arrived";
            return nullptr;
        }
        auto typed = std::unique_ptr<T>(dynamic_cast<T*>(message.get()));
        if (!typed) {
            ADD_FAILURE() << "unexpected " << message->brief();
            return nullptr;
        }
        message.release();
        return typed;
    }

    Tuple establish(StreamPeer& peer, TransportType type = TransportType::TCP) {
        const SendOutcome sent = send({"127.0.0.1", peer.port(), type, 0, "localhost"});
        EXPECT_EQ(sent.error, "");
        EXPECT_TRUE(peer.waitFor([](const auto& messages, int) { return messages.size() == 1; }));
        return sent.flow;
    }

    testsupport::VirtualEventLoop mLoop;
    testsupport::TempDir mDir;
    labserver::TestCa mCa;
    labserver::TestCa::Leaf mServerCertificate;
    std::filesystem::path mCaFolder;
    MessageFifo mReceived;
    MessageFifo mTerminated;
    std::unique_ptr<SipStack> mStack;
};

TEST_F(TransportTest, CarriesMessagesBothWaysOnEveryTransport) {
    makeStack();
    for (auto type : {TransportType::TCP, TransportType::TLS}) {
        for (const char* address : {"127.0.0.1", "::1"}) {
            SCOPED_TRACE(std::string(toString(type)) + " " + address);
            StreamPeer peer(type == TransportType::TLS ? tlsPeer(mServerCertificate, address)
                                                       : StreamPeer::Options{.address = address});
            const SendOutcome sent = send({address, peer.port(), type, 0, "localhost"});
            EXPECT_EQ(sent.error, "");
            EXPECT_NE(sent.flow.flowKey, 0u);
            ASSERT_TRUE(
                peer.waitFor([](const auto& messages, int) { return messages.size() == 1; }));
            EXPECT_EQ(peer.messages()[0].rfind("OPTIONS sip:server@localhost SIP/2.0\r\n", 0), 0u);

            peer.write({Response(1)});
            auto received = next<ReceivedMessage>(mReceived);
            ASSERT_TRUE(received);
            EXPECT_TRUE(received->message().isResponse());
            EXPECT_EQ(received->source().flowKey, sent.flow.flowKey);
            EXPECT_EQ(received->source().transport, type);
        }
    }
}

// The message given to send is shared, not copied (a transaction keeps it to send it again):
// the local address goes into what is written each time, never into the message itself.
TEST_F(TransportTest, ARequestNamesTheConnectionsLocalAddressInViaAndEmptyContacts) {
    makeStack();
    for (auto [type, address] :
         {std::pair{TransportType::TCP, "127.0.0.1"}, std::pair{TransportType::TCP, "::1"},
          std::pair{TransportType::TLS, "127.0.0.1"}}) {
        SCOPED_TRACE(std::string(toString(type)) + " " + address);
        StreamPeer peer(type == TransportType::TLS ? tlsPeer(mServerCertificate, address)
                                                   : StreamPeer::Options{.address = address});
        auto request = SipMessage::make(kOptions);
        request->header(h_Vias).front().sentHost().clear();
        Uri open;
        open.scheme() = "sip";
        open.user() = "me";
        request->header(h_Contacts).push_back(NameAddr(open));
        request->header(h_Contacts).push_back(NameAddr(Uri("sip:me@elsewhere.example")));
        const std::shared_ptr<const SipMessage> kept(std::move(request));
        Tuple flow;
        for (std::size_t times = 1; times <= 2; ++times) {
            auto outcome = std::make_shared<SendOutcome>();
            mStack->send(kept, {address, peer.port(), type, flow.flowKey, "localhost"},
                         [outcome](const Tuple& used, const std::string& error) {
                             *outcome = {true, used, error};
                         });
            ASSERT_TRUE(pump([&] { return outcome->done; }));
            ASSERT_EQ(outcome->error, "");
            flow = outcome->flow;
            ASSERT_TRUE(peer.waitFor(
                [times](const auto& messages, int) { return messages.size() == times; }));
        }
        EXPECT_EQ(peer.messages()[0], peer.messages()[1]);
        EXPECT_EQ(kept->header(h_Vias).front().sentHost(), "");
        EXPECT_EQ(kept->header(h_Contacts).front().uri().host(), "");

        auto sent = SipMessage::make(peer.messages()[0]);
        const std::string host = std::string(address) == "::1" ? "[::1]" : address;
        const Via& via = sent->header(h_Vias).front();
        EXPECT_EQ(via.transport(), type == TransportType::TLS ? "TLS" : "TCP");
        EXPECT_EQ(via.sentHost(), host);
        EXPECT_NE(via.sentPort(), 0);
        EXPECT_EQ(via.param(p_branch), "z9hG4bK776");
        const Uri& filled = sent->header(h_Contacts).front().uri();
        EXPECT_EQ(filled.host(), host);
        EXPECT_EQ(filled.port(), via.sentPort());
        EXPECT_EQ(filled.param(p_transport), type == TransportType::TLS ? "tls" : "tcp")
            << "a sip: URI without a transport would mean UDP";
        EXPECT_EQ(sent->header(h_Contacts).back().uri().host(), "elsewhere.example")
            << "a Contact with a host is kept";
    }
}

TEST_F(TransportTest, RefusesServersThatFailTheCertificateCheck) {
    labserver::TestCa strangerCa("Somebody Else's CA");
    struct Case {
        const char* name;
        labserver::TestCa::Leaf leaf;
        std::string domain;
        const char* reason;
        TlsFailure::Kind kind;  // what the account tells the user
    };
    const Case cases[] = {
        {"wrong host name",
         mCa.IssueServerCertificate({.dnsNames = {"other.example"}, .ipAddresses = {}}),
         "localhost", "hostname mismatch", TlsFailure::Kind::kNameMismatch},
        {"wrong address",
         mCa.IssueServerCertificate({.dnsNames = {"localhost"}, .ipAddresses = {}}), "127.0.0.1",
         "IP address mismatch", TlsFailure::Kind::kNameMismatch},
        {"expired",
         mCa.IssueServerCertificate(
             {.validFrom = -std::chrono::hours(48), .validFor = std::chrono::hours(24)}),
         "localhost", "certificate has expired", TlsFailure::Kind::kCertificateExpired},
        {"not yet valid",
         mCa.IssueServerCertificate(
             {.validFrom = std::chrono::hours(24), .validFor = std::chrono::hours(24)}),
         "localhost", "certificate is not yet valid", TlsFailure::Kind::kCertificateExpired},
        {"unknown CA", strangerCa.IssueServerCertificate({}), "localhost",
         "unable to get local issuer certificate", TlsFailure::Kind::kCertificateUntrusted},
    };
    makeStack();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamPeer peer(tlsPeer(c.leaf));
        const SendOutcome sent = send({"127.0.0.1", peer.port(), TransportType::TLS, 0, c.domain});
        EXPECT_NE(sent.error.find(c.reason), std::string::npos) << sent.error;
        EXPECT_EQ(TlsFailure::FromReason(sent.error), c.kind) << sent.error;
        EXPECT_TRUE(peer.messages().empty());
    }
    // A flow that never came up is not reported as terminated.
    EXPECT_EQ(mTerminated.size(), 0u);
}

TEST_F(TransportTest, AcceptsAnyServerWhenValidationIsOff) {
    labserver::TestCa strangerCa("Somebody Else's CA");
    auto logging = orlisk::Logging::Instance();
    testsupport::TempDir logs;
    logging->EnableFileOutput(logs.Path().wstring(), L"tls");
    makeStack(false);
    logging->DisableFileOutput();
    std::string text;
    for (const auto& file : std::filesystem::directory_iterator(logs.Path())) {
        std::ifstream in(file.path());
        text.append(std::istreambuf_iterator<char>(in), {});
    }
    // Loudly: a warning, every time validation is turned off.
    EXPECT_NE(text.find("[1] |resiprocate|"), std::string::npos) << text;
    EXPECT_NE(text.find("TLS certificate validation is OFF"), std::string::npos) << text;

    StreamPeer peer(tlsPeer(
        strangerCa.IssueServerCertificate({.dnsNames = {"other.example"}, .ipAddresses = {}})));
    EXPECT_EQ(send({"127.0.0.1", peer.port(), TransportType::TLS, 0, "localhost"}).error, "");
    EXPECT_TRUE(peer.waitFor([](const auto& messages, int) { return messages.size() == 1; }));
}

TEST_F(TransportTest, GivesUpOnAServerThatNeverCompletesTheHandshake) {
    makeStack();
    // A plain TCP listener: it takes the connection and never answers the TLS ClientHello.
    StreamPeer silent({});
    auto outcome = std::make_shared<SendOutcome>();
    mStack->send(SipMessage::make(kOptions),
                 {"127.0.0.1", silent.port(), TransportType::TLS, 0, "localhost"},
                 [outcome](const Tuple& flow, const std::string& error) {
                     *outcome = {true, flow, error};
                 });
    ASSERT_TRUE(pump([&] { return silent.waitForConnections(1, 0ms); }));
    mStack->getPollGrp().waitAndProcess(20ms);
    mLoop.AdvanceBy(Connection::kConnectTimeout - 1ms);
    mStack->getPollGrp().waitAndProcess(0ms);
    EXPECT_FALSE(outcome->done);
    mLoop.AdvanceBy(1ms);
    ASSERT_TRUE(pump([&] { return outcome->done; }));
    EXPECT_EQ(outcome->error, "connecting timed out");
    EXPECT_EQ(mTerminated.size(), 0u);
}

TEST_F(TransportTest, ReusesTheConnectionToADestinationAndPinsFlows) {
    makeStack();
    StreamPeer peer({});
    const Tuple flow = establish(peer);
    const SendOutcome again = send({"127.0.0.1", peer.port(), TransportType::TCP, 0, "localhost"});
    const SendOutcome pinned = send(flow);
    EXPECT_EQ(again.flow.flowKey, flow.flowKey);
    EXPECT_EQ(pinned.flow.flowKey, flow.flowKey);
    EXPECT_TRUE(peer.waitFor([](const auto& messages, int) { return messages.size() == 3; }));
    EXPECT_EQ(peer.connections(), 1);
}

TEST_F(TransportTest, KeepAlivePongKeepsTheFlow) {
    makeStack();
    StreamPeer peer({});
    const Tuple flow = establish(peer);
    mStack->sendKeepAlive(flow, true);
    auto pong = next<KeepAlivePong>(mReceived);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->getFlow().flowKey, flow.flowKey);
    mLoop.AdvanceBy(60s);
    mStack->getPollGrp().waitAndProcess(50ms);
    EXPECT_EQ(mTerminated.size(), 0u);
    EXPECT_EQ(send(flow).error, "");
}

TEST_F(TransportTest, MissingPongTerminatesTheFlowAfterTenSeconds) {
    makeStack();
    StreamPeer peer({.answerPings = false});
    const Tuple flow = establish(peer);
    mStack->sendKeepAlive(flow, true);
    ASSERT_TRUE(
        pump([&] { return peer.waitFor([](const auto&, int pings) { return pings == 1; }, 0ms); }));

    mLoop.AdvanceBy(9999ms);
    EXPECT_EQ(mTerminated.size(), 0u);
    mLoop.AdvanceBy(1ms);
    auto terminated = next<ConnectionTerminated>(mTerminated);
    ASSERT_TRUE(terminated);
    EXPECT_EQ(terminated->getFlow().flowKey, flow.flowKey);
    EXPECT_EQ(terminated->reason(), "no keep-alive pong");
    EXPECT_TRUE(peer.waitForClientClose());
    EXPECT_NE(send(flow).error.find("is gone"), std::string::npos);
}

TEST_F(TransportTest, ReportsTheEndOfAFlow) {
    struct Case {
        const char* name;
        std::function<void(SipStack&, StreamPeer&, const Tuple&)> end;
        const char* reason;
    };
    const Case cases[] = {
        {"peer drops it", [](SipStack&, StreamPeer& peer, const Tuple&) { peer.dropConnection(); },
         "closed by the peer"},
        {"user terminates it",
         [](SipStack& stack, StreamPeer&, const Tuple& flow) { stack.terminateFlow(flow); },
         "terminated by the user"},
    };
    makeStack();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamPeer peer({});
        const Tuple flow = establish(peer);
        c.end(*mStack, peer, flow);
        auto terminated = next<ConnectionTerminated>(mTerminated);
        ASSERT_TRUE(terminated);
        EXPECT_EQ(terminated->getFlow().flowKey, flow.flowKey);
        EXPECT_EQ(terminated->reason(), c.reason);
        // A new request without a flow opens a new connection.
        const SendOutcome fresh =
            send({"127.0.0.1", peer.port(), TransportType::TCP, 0, "localhost"});
        EXPECT_EQ(fresh.error, "");
        EXPECT_NE(fresh.flow.flowKey, flow.flowKey);
        EXPECT_TRUE(peer.waitForConnections(2));
        mStack->terminateFlow(fresh.flow);
        EXPECT_TRUE(next<ConnectionTerminated>(mTerminated));
    }
}

TEST_F(TransportTest, CutsSplitAndConcatenatedMessagesApart) {
    makeStack();
    StreamPeer peer({});
    establish(peer);
    const std::string third = Response(3, "body of three");
    peer.write({Response(1) + "\r\n\r\n" + Response(2, "two")});
    for (std::size_t at = 0; at < third.size(); at += 17) {
        peer.write({third.substr(at, 17)});
        mStack->getPollGrp().waitAndProcess(5ms);
    }
    for (unsigned cseq = 1; cseq <= 3; ++cseq) {
        auto received = next<ReceivedMessage>(mReceived);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->message().header(h_CSeq).sequence(), cseq);
    }
    EXPECT_EQ(mTerminated.size(), 0u);
}

// A TLS flow keeps its record buffers from one message to the next: messages that fit in one
// record, fill one exactly or span several still go both ways, one after another, on the one flow.
TEST_F(TransportTest, ATlsFlowCarriesMessagesOfEverySizeBothWaysOneAfterAnother) {
    makeStack();
    StreamPeer peer(tlsPeer(mServerCertificate));
    const Tuple flow = establish(peer, TransportType::TLS);
    const std::size_t kRecord = 16 * 1024;
    const std::size_t sizes[] = {0, 200, kRecord, 3 * kRecord + 5, 10};
    unsigned cseq = 1;
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        ++cseq;
        const std::string body(size, static_cast<char>('a' + cseq));
        std::string request = kOptions;
        request.replace(request.find("Content-Length: 0"), 17,
                        "Content-Length: " + std::to_string(size));
        const SendOutcome sent = send(flow, request + body);
        EXPECT_EQ(sent.error, "");
        EXPECT_EQ(sent.flow.flowKey, flow.flowKey);
        ASSERT_TRUE(
            peer.waitFor([&](const auto& messages, int) { return messages.size() == cseq; }));
        EXPECT_EQ(SipMessage::make(peer.messages().back())->getBody(), body);

        peer.write({Response(static_cast<int>(cseq), body)});
        auto received = next<ReceivedMessage>(mReceived);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->message().getBody(), body);
        EXPECT_EQ(received->source().flowKey, flow.flowKey);
    }
    EXPECT_EQ(mTerminated.size(), 0u);
}

// Stray line ends between messages (a lone LF, a lone CR) are skipped; the flow stays up.
TEST_F(TransportTest, LoneLineEndsBetweenMessagesKeepTheFlow) {
    makeStack();
    StreamPeer peer({});
    establish(peer);
    peer.write({"\n", Response(1), "\r", Response(2) + "\n\r", Response(3)});
    for (unsigned cseq = 1; cseq <= 3; ++cseq) {
        auto received = next<ReceivedMessage>(mReceived);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->message().header(h_CSeq).sequence(), cseq);
    }
    mStack->getPollGrp().waitAndProcess(20ms);
    EXPECT_EQ(mTerminated.size(), 0u);
}

TEST_F(TransportTest, OversizedInputClosesTheFlow) {
    const MessageLimits limits{.maxHeaderBytes = 2048, .maxBodyBytes = 4096, .maxHeaderFields = 64};
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"endless header block", "SIP/2.0 200 OK\r\nX-Filler: " + std::string(3000, 'x')},
        {"huge body",
         Response(1).replace(Response(1).find("Content-Length: 0"), 17, "Content-Length: 100000")},
        {"garbage", "\x01\x02 not SIP at all\r\n\r\n"},
    };
    makeStack(true, limits);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamPeer peer({});
        const Tuple flow = establish(peer);
        peer.write({c.bytes});
        auto terminated = next<ConnectionTerminated>(mTerminated);
        ASSERT_TRUE(terminated);
        EXPECT_EQ(terminated->getFlow().flowKey, flow.flowKey);
        EXPECT_EQ(terminated->reason().rfind("unreadable stream: ", 0), 0u) << terminated->reason();
        EXPECT_TRUE(peer.waitForClientClose());
    }
    EXPECT_EQ(mReceived.size(), 0u);
}

// A peer that writes a message a byte a second never completes it: the flow closes once the
// message has taken longer than the bound since its first byte, whether its header block or its
// body is missing, and the bytes it held go with the flow.
TEST_F(TransportTest, AMessageTrickledPastTheArrivalBoundClosesTheFlow) {
    struct Case {
        const char* name;
        std::string start;
    };
    const Case cases[] = {
        {"header block", "SIP/2.0 200 OK\r\nX-Filler: "},
        {"body",
         Response(1).replace(Response(1).find("Content-Length: 0"), 17, "Content-Length: 1000")},
    };
    makeStack();
    const auto bound = MessageLimits{}.maxArrivalTime;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamPeer peer({});
        const Tuple flow = establish(peer);
        peer.write({c.start});
        auto elapsed = 0ms;
        while (mTerminated.size() == 0 && elapsed < 3 * bound) {
            mStack->getPollGrp().waitAndProcess(20ms);
            mLoop.AdvanceBy(1s);
            elapsed += 1s;
            peer.write({"x"});
        }
        auto terminated = next<ConnectionTerminated>(mTerminated);
        ASSERT_TRUE(terminated);
        EXPECT_EQ(terminated->getFlow().flowKey, flow.flowKey);
        EXPECT_EQ(terminated->reason(), "message not complete in time");
        EXPECT_GE(elapsed, bound);
        EXPECT_LE(elapsed, bound + 8s) << "the bound runs from the message's first byte";
        EXPECT_TRUE(peer.waitForClientClose());
    }
    EXPECT_EQ(mReceived.size(), 0u);
}

// The bound is each message's own: one completed in time starts the clock afresh for the next,
// and a flow between messages may stay quiet for as long as it likes.
TEST_F(TransportTest, EachMessageHasItsOwnArrivalBound) {
    makeStack();
    const auto bound = MessageLimits{}.maxArrivalTime;
    StreamPeer peer({});
    const Tuple flow = establish(peer);
    const std::string first = Response(1, "one");
    const std::string second = Response(2, "two");
    peer.write({first.substr(0, 20)});
    mStack->getPollGrp().waitAndProcess(20ms);
    mLoop.AdvanceBy(bound - 1s);
    peer.write({first.substr(20) + second.substr(0, 20)});
    ASSERT_TRUE(next<ReceivedMessage>(mReceived));
    mLoop.AdvanceBy(bound - 1s);
    mStack->getPollGrp().waitAndProcess(20ms);
    EXPECT_EQ(mTerminated.size(), 0u);
    peer.write({second.substr(20)});
    ASSERT_TRUE(next<ReceivedMessage>(mReceived));
    mLoop.AdvanceBy(10 * bound);
    mStack->getPollGrp().waitAndProcess(20ms);
    EXPECT_EQ(mTerminated.size(), 0u);
    EXPECT_EQ(send(flow).error, "");
}

TEST_F(TransportTest, SendToFailsOverFromADeadTarget) {
    StreamPeer peer({});
    const std::uint16_t deadPort = testsupport::FreeLoopbackPort();
    sipstacktest::Dnsmasq dns({
        "--srv-host=_sip._tcp.failover.test,dead.failover.test," + std::to_string(deadPort) +
            ",0,10",
        "--srv-host=_sip._tcp.failover.test,live.failover.test," + std::to_string(peer.port()) +
            ",1,10",
        "--host-record=dead.failover.test,127.0.0.1",
        "--host-record=live.failover.test,127.0.0.1",
    });
    makeStack(true, {}, {[server = dns.server()] { return server; }});
    auto outcome = std::make_shared<SendOutcome>();
    mStack->sendTo(SipMessage::make(kOptions), Uri("sip:failover.test"),
                   [outcome](const Tuple& flow, const std::string& error) {
                       *outcome = {true, flow, error};
                   });
    ASSERT_TRUE(pump([&] { return outcome->done; }, 20s));
    EXPECT_EQ(outcome->error, "");
    EXPECT_EQ(outcome->flow.port, peer.port());
    EXPECT_EQ(outcome->flow.tlsDomain, "failover.test");
    EXPECT_TRUE(peer.waitFor([](const auto& messages, int) { return messages.size() == 1; }));
}

// A loopback server that accepts one connection and never reads from it, with a small receive
// buffer: what the client writes soon stops moving.
class DeafPeer {
public:
    DeafPeer() : mListener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
        const int small = 4096;
        ::setsockopt(mListener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address = testsupport::LoopbackAddress();
        socklen_t length = sizeof address;
        if (::bind(mListener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(mListener, 1) != 0 ||
            ::getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no loopback listener";
        }
        mPort = ntohs(address.sin_port);
    }
    ~DeafPeer() {
        if (mAccepted >= 0) {
            ::close(mAccepted);
        }
        ::close(mListener);
    }
    std::uint16_t port() const { return mPort; }
    // Whether bytes of the client have arrived (and stay unread); accepts its connection first.
    bool receiving() {
        if (mAccepted < 0) {
            mAccepted = ::accept(mListener, nullptr, nullptr);
        }
        int unread = 0;
        return mAccepted >= 0 && ::ioctl(mAccepted, FIONREAD, &unread) == 0 && unread > 0;
    }

private:
    int mListener;
    int mAccepted = -1;
    std::uint16_t mPort = 0;
};

// Fills the flow to a peer that never reads: a message far larger than any socket buffer,
// whose write therefore never completes.
std::shared_ptr<SendOutcome> StuckWrite(SipStack& stack, DeafPeer& peer) {
    constexpr std::size_t kBody = 32 * 1024 * 1024;
    std::string big = kOptions;
    big.replace(big.find("Content-Length: 0"), 17, "Content-Length: " + std::to_string(kBody));
    big.append(kBody, 'x');
    MessageLimits limits;
    limits.maxBodyBytes = kBody;
    auto outcome = std::make_shared<SendOutcome>();
    stack.send(SipMessage::make(big, limits), {"127.0.0.1", peer.port(), TransportType::TCP, 0, ""},
               [outcome](const Tuple& flow, const std::string& error) {
                   *outcome = {true, flow, error};
               });
    return outcome;
}

TEST_F(TransportTest, AWriteThatNeverCompletesClosesTheFlowAfterTheWriteTimeOut) {
    makeStack();
    DeafPeer peer;
    auto outcome = StuckWrite(*mStack, peer);
    // Once bytes arrive, the write is under way and its time-out running.
    ASSERT_TRUE(pump([&] { return peer.receiving(); }));
    ASSERT_FALSE(outcome->done) << outcome->error;
    mLoop.AdvanceBy(Connection::kWriteTimeout - 1ms);
    mStack->getPollGrp().waitAndProcess(0ms);
    EXPECT_FALSE(outcome->done);
    mLoop.AdvanceBy(1ms);
    ASSERT_TRUE(pump([&] { return outcome->done; }));
    EXPECT_EQ(outcome->error, "write timed out");
    auto terminated = next<ConnectionTerminated>(mTerminated);
    ASSERT_TRUE(terminated);
    EXPECT_EQ(terminated->reason(), "write timed out");
}

TEST_F(TransportTest, AFullWriteQueueClosesTheFlowAndFailsWhatWaited) {
    makeStack();
    DeafPeer peer;
    auto stuck = StuckWrite(*mStack, peer);
    ASSERT_TRUE(pump([&] { return peer.receiving(); }));
    std::vector<std::shared_ptr<SendOutcome>> waiting;
    for (std::size_t i = 0; i < Connection::kMaxQueued; ++i) {
        waiting.push_back(std::make_shared<SendOutcome>());
        mStack->send(SipMessage::make(kOptions),
                     {"127.0.0.1", peer.port(), TransportType::TCP, 0, ""},
                     [outcome = waiting.back()](const Tuple& flow, const std::string& error) {
                         *outcome = {true, flow, error};
                     });
    }
    EXPECT_FALSE(waiting.back()->done || stuck->done) << "no outcome inside send";
    ASSERT_TRUE(pump([&] { return waiting.back()->done; }));
    // The stuck message and kMaxQueued - 1 more filled the queue; the last one closed the flow.
    EXPECT_NE(waiting.back()->error.find("write queue full"), std::string::npos)
        << waiting.back()->error;
    EXPECT_NE(stuck->error.find("write queue full"), std::string::npos) << stuck->error;
    EXPECT_NE(waiting.front()->error.find("write queue full"), std::string::npos);
    auto terminated = next<ConnectionTerminated>(mTerminated);
    ASSERT_TRUE(terminated);
    EXPECT_NE(terminated->reason().find("write queue full"), std::string::npos);
}

// The application at its quickest: answers each request 200 the moment the stack delivers it,
// on the stack's thread, with four kilobytes of capabilities, and notes the longest write queue of
// the flow it saw.
class AnsweringApplication : public Postable {
public:
    explicit AnsweringApplication(SipStack& stack) : mStack(stack) {}

    void post(std::unique_ptr<Message> message) override {
        auto* received = dynamic_cast<ReceivedMessage*>(message.get());
        if (received == nullptr || !received->message().isRequest()) {
            return;
        }
        auto answer = Helper::makeResponse(received->message(), 200);
        answer->header(h_To).param(p_tag) = "app";
        answer->addHeaderText("Content-Type", "text/plain");
        answer->setBody(std::string(4096, 'c'));
        mStack.send(std::move(answer), received->source());
        if (auto connection = find(received->source())) {
            longestQueue = std::max(longestQueue, connection->queued());
        }
    }

    std::shared_ptr<Connection> find(const Tuple& flow) const {
        for (const auto& transport : mStack.getTransports()) {
            if (auto connection = transport->getConnectionManager().findByFlow(flow.flowKey)) {
                return connection;
            }
        }
        return nullptr;
    }

    std::size_t longestQueue = 0;

private:
    SipStack& mStack;
};

// A peer that floods the flow while it reads none of our answers: once they back up the
// connection stops reading instead of closing, and its queue stays bounded; when the peer
// reads again, every request gets its answer over the same flow. The burst comes either once
// the flow carries our first message, or the moment the flow is up, as a proxy relays what it
// held for us.
TEST_F(TransportTest, ABackedUpWriteSideStopsReadingInsteadOfClosingTheFlow) {
    constexpr int kBurst = 10000;
    const struct {
        bool tls;
        bool burstFirst;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tls ? "TLS" : "TCP") +
                     (c.burstFirst ? ", burst as the flow comes up" : ", burst on an open flow"));
        makeStack(false);
        AnsweringApplication application(*mStack);
        mStack->setMessageSink(&application);
        // The answers outgrow what the socket buffers on both sides hold.
        sipstacktest::FloodPeer peer(
            {c.tls, mServerCertificate.certificatePem, mServerCertificate.privateKeyPem, 65536});
        const auto flood = [&] {
            peer.setReading(false);
            peer.flood("OPTIONS", kBurst, "sip:alice@127.0.0.1");
        };
        if (c.burstFirst) {
            flood();
        }
        const SendOutcome sent =
            send({"127.0.0.1", peer.port(), c.tls ? TransportType::TLS : TransportType::TCP, 0,
                  "localhost"});
        ASSERT_EQ(sent.error, "");
        auto connection = application.find(sent.flow);
        ASSERT_TRUE(connection);
        if (!c.burstFirst) {
            flood();
        }

        ASSERT_TRUE(pump([&] { return connection->readingPaused(); }, 60s));
        EXPECT_LT(peer.tally().answered(), kBurst);
        peer.setReading(true);
        ASSERT_TRUE(pump([&] { return peer.tally().answered() == kBurst; }, 120s))
            << peer.tally().answered();

        const auto tally = peer.tally();
        EXPECT_EQ(tally.finals.at(200), kBurst);
        EXPECT_EQ(tally.duplicates, 0);
        EXPECT_EQ(tally.connections, 1);
        EXPECT_FALSE(tally.clientClosed);
        EXPECT_TRUE(connection->isOpen());
        EXPECT_EQ(mTerminated.size(), 0u);
        // Reading stops at the pause mark: the queue grows past it by at most the answers to
        // one read (16 KB holds fewer than 100 of these requests).
        EXPECT_GE(application.longestQueue, Connection::kPauseReadingAt);
        EXPECT_LT(application.longestQueue, Connection::kPauseReadingAt + 100);
        mStack.reset();
        while (mTerminated.getNext()) {
        }
    }
}

// On the stack's own thread a message goes to its connection at once, so an answer sent while
// its request is being handled leaves without another turn of the loop; the outcome still comes
// on a later turn, never inside send (the transaction layer is in the middle of its work then).
TEST_F(TransportTest, OnTheStackThreadAMessageIsWrittenAtOnceAndItsOutcomeComesLater) {
    makeStack();
    StreamPeer peer({});
    const Tuple flow = establish(peer);
    auto outcome = std::make_shared<SendOutcome>();
    auto record = [outcome](const Tuple& used, const std::string& error) {
        *outcome = {true, used, error};
    };
    mStack->send(SipMessage::make(kOptions), flow, record);
    EXPECT_FALSE(outcome->done) << "no outcome inside send";
    EXPECT_TRUE(peer.waitFor([](const auto& messages, int) { return messages.size() == 2; }))
        << "written without the loop running";
    ASSERT_TRUE(pump([&] { return outcome->done; }));
    EXPECT_EQ(outcome->error, "");
    EXPECT_EQ(outcome->flow.flowKey, flow.flowKey);

    *outcome = {};
    SipStack bare;
    bare.send(SipMessage::make(kOptions), {"127.0.0.1", peer.port(), TransportType::TCP, 0, ""},
              record);
    EXPECT_FALSE(outcome->done) << "no outcome inside send, failures included";
    bare.getPollGrp().waitAndProcess(0ms);
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->error, "no TCP IPv4 transport");
}

// A refused certificate on the _sips target must not send the request over the _sip one in
// the clear: an attacker who can break the TLS handshake would otherwise read it.
TEST_F(TransportTest, ARefusedTlsTargetNeverFallsBackToCleartext) {
    StreamPeer impostor(
        tlsPeer(mCa.IssueServerCertificate({.dnsNames = {"other.example"}, .ipAddresses = {}})));
    StreamPeer cleartext({});
    sipstacktest::Dnsmasq dns({
        "--srv-host=_sips._tcp.downgrade.test,sips.downgrade.test," +
            std::to_string(impostor.port()) + ",0,10",
        "--srv-host=_sip._tcp.downgrade.test,sip.downgrade.test," +
            std::to_string(cleartext.port()) + ",0,10",
        "--host-record=sips.downgrade.test,127.0.0.1",
        "--host-record=sip.downgrade.test,127.0.0.1",
    });
    makeStack(true, {}, {[server = dns.server()] { return server; }});
    auto outcome = std::make_shared<SendOutcome>();
    mStack->sendTo(SipMessage::make(kOptions), Uri("sip:downgrade.test"),
                   [outcome](const Tuple& flow, const std::string& error) {
                       *outcome = {true, flow, error};
                   });
    ASSERT_TRUE(pump([&] { return outcome->done; }, 20s));
    EXPECT_NE(outcome->error.find("hostname mismatch"), std::string::npos) << outcome->error;
    EXPECT_EQ(cleartext.connections(), 0);
    EXPECT_TRUE(cleartext.messages().empty());
}

TEST_F(TransportTest, ReportsWhenNoTargetTakesTheMessage) {
    makeStack();
    auto outcome = std::make_shared<SendOutcome>();
    const auto deadPort = std::to_string(testsupport::FreeLoopbackPort());
    mStack->sendTo(SipMessage::make(kOptions), Uri("sip:127.0.0.1:" + deadPort + ";transport=tcp"),
                   [outcome](const Tuple& flow, const std::string& error) {
                       *outcome = {true, flow, error};
                   });
    ASSERT_TRUE(pump([&] { return outcome->done; }));
    EXPECT_NE(outcome->error.find("connect failed"), std::string::npos) << outcome->error;
}

TEST_F(TransportTest, ExchangesMessagesWithSipp) {
    makeStack();
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    auto sipp = testsupport::StartSippServer(SIPP_SCENARIO_DIR "/options_uas.xml", mDir.Path(),
                                             port, {"-timeout", "15s"});
    ASSERT_FALSE(HasFailure()) << "SIPp listens";

    const SendOutcome sent = send({"127.0.0.1", port, TransportType::TCP, 0, "127.0.0.1"});
    ASSERT_EQ(sent.error, "");
    auto answer = next<ReceivedMessage>(mReceived);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->message().header(h_StatusLine).statusCode(), 200);
    EXPECT_EQ(answer->message().header(h_CallID).value(), "transport-test");
    EXPECT_EQ(answer->source().flowKey, sent.flow.flowKey);
    EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
}

}  // namespace
}  // namespace sip
