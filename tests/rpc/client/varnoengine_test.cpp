// The client library in this process against an engine peer process (python3-thrift) that the
// test registers in a registry of its own: discovery, identification with the user's key, the
// event channel, refusal, loss of the server and stop.

#include "client/api/engine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "calllog.h"
#include "client/api/callservice.h"
#include "client/api/client.h"
#include "client/api/ivarnoengineevents.h"
#include "loopbacklisteners.h"
#include "platform/localapikey.h"
#include "recordingcallstate.h"
#include "registrytestkit.h"
#include "rpc/registry/serviceregistry.h"
#include "rpcpeer.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

namespace rpctest {
namespace {

using namespace std::chrono_literals;

// The events the peer sends, one line per oneway call, over the three services.
const std::string kEventScript =
    "CallLifecycleEvents onCallCreated \"c1\";"
    "CallStateEvents onCallStateChanged \"c1\" 42;"
    "EngineEvents onSigningIn;"
    "CallStateEvents onBusy \"c1\";"
    "CallStateEvents onFailed \"c1\" 1 \"Not\\u0020Found\";"
    "CallStateEvents onSystemMicMuteChanged true";

// What the handler sees of them: its own service's events, in order.
const std::vector<std::string> kHandledEvents{
    "onCallStateChanged c1 42",
    "onBusy c1",
    "onFailed c1 1 Not Found",
    "onSystemMicMuteChanged true",
};

// Logs every call; once connected, sets the call-state handler (twice), reads the state of c1 (the
// peer answers 42) and lists the calls, which makes the peer send its events. On disconnecting it
// notes whether the router still accepts connections.
class RecordingListener : public varno::IVarnoEngineEvents {
public:
    RecordingListener(CallLog& log, bool connect, const std::atomic<std::uint16_t>& routerPort,
                      bool failOnConnected = false)
        : log_(log),
          connect_(connect),
          routerPort_(routerPort),
          failOnConnected_(failOnConnected) {}

    bool shouldConnect(std::uint32_t serviceId, const std::string& description) override {
        log_.Add("shouldConnect " + std::to_string(serviceId) + " " + description);
        return connect_;
    }
    void onConnected(std::uint32_t serviceId, std::shared_ptr<varno::VarnoClient> client) override {
        log_.Add("onConnected " + std::to_string(serviceId));
        auto* calls = client->getCallService();
        // A second handler replaces the first and opens no second event channel.
        calls->setCallStateEventsHandler(std::make_unique<RecordingCallState>(replaced_));
        calls->setCallStateEventsHandler(std::make_unique<RecordingCallState>(log_));
        log_.Add("state " + std::to_string(calls->getCallState("c1")));
        std::vector<std::string> ids;
        calls->getCalls(ids);
        if (failOnConnected_) throw std::runtime_error("the listener failed");
    }
    void onConnectionError(std::uint32_t serviceId, const std::string& message) override {
        log_.Add("onConnectionError " + std::to_string(serviceId) + " " + message);
    }
    void onDisconnecting(std::uint32_t serviceId) override {
        log_.Add("onDisconnecting " + std::to_string(serviceId));
        log_.Add(Accepts(routerPort_) ? "router serving" : "router gone");
    }

private:
    CallLog& log_;
    CallLog replaced_;
    bool connect_;
    const std::atomic<std::uint16_t>& routerPort_;
    bool failOnConnected_;
};

class VarnoEngineTest : public ::testing::Test {
protected:
    VarnoEngineTest() {
        env_.Set("XDG_RUNTIME_DIR", runtime_.Path().string());
        key_ = LocalApiKey::Read();
    }
    ~VarnoEngineTest() override {
        engine_.reset();
        if (peer_) peer_->Terminate();
        RemoveRegistry(service_);
    }

    // Registers a port, starts the engine peer on it wanting `peerKey`, marks it running.
    void StartPeer(const std::string& peerKey) {
        const std::uint16_t port = registry_.registerService(testsupport::FreeLoopbackPort(), "");
        peer_ = StartEnginePeer(port, runtime_.Path(),
                                {{"PEER_KEY", peerKey}, {"PEER_EVENTS", kEventScript}});
        registry_.setRunning();
        id_ = std::to_string(registry_.getServiceId());
    }

    void StartEngine(bool connect, bool failOnConnected = false) {
        engine_ = varno::VarnoEngine::create(service_);
        engine_->setListener(
            std::make_unique<RecordingListener>(log_, connect, routerPort_, failOnConnected));
        engine_->start(1, "", "vendor.example", "Vendor", "cid", "Client");
    }

    // What the peer reported, one JSON array a call.
    std::vector<std::string> PeerCalls() {
        std::ifstream file(runtime_.Path() / "peer.out");
        std::vector<std::string> calls;
        for (std::string line; std::getline(file, line);) calls.push_back(line);
        return calls;
    }

    // The port that the client asked the peer to send its events to; 0 when it did not ask.
    std::uint16_t EventChannelPort() {
        const std::string opened = "[\"openTcpEventChannel\", ";
        for (const auto& call : PeerCalls()) {
            if (call.starts_with(opened))
                return static_cast<std::uint16_t>(std::stoi(call.substr(opened.size())));
        }
        return 0;
    }

    bool WaitForLine(const std::string& line) {
        return testsupport::WaitUntil([&] { return log_.Contains(line); }, 10s);
    }

    const std::string& Id() const { return id_; }

    testsupport::TempDir runtime_;
    testsupport::ScopedEnv env_;
    std::string key_;
    const std::string service_ = UniqueServiceName();
    tcp_pnp::ServiceRegistry registry_{service_, false};
    std::unique_ptr<testsupport::ChildProcess> peer_;
    std::string id_;
    CallLog log_;
    std::atomic<std::uint16_t> routerPort_{0};
    std::shared_ptr<varno::VarnoEngine> engine_;
};

TEST_F(VarnoEngineTest, FindsTheEngineIdentifiesWithTheUsersKeyAndGetsItsEventsInOrder) {
    StartPeer(key_);
    StartEngine(true);
    ASSERT_TRUE(WaitForLine(kHandledEvents.back())) << testing::PrintToString(log_.Lines());
    std::vector<std::string> expected{"shouldConnect " + Id() + " ", "onConnected " + Id(),
                                      "state 42"};
    expected.insert(expected.end(), kHandledEvents.begin(), kHandledEvents.end());
    EXPECT_EQ(log_.Lines(), expected);

    const auto calls = PeerCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], R"(["start", 1, true, "vendor.example", "Vendor", 1, "cid", "Client"])");
    routerPort_ = EventChannelPort();
    ASSERT_NE(routerPort_, 0);
    EXPECT_EQ(ListeningAddresses(routerPort_),
              "127.0.0.1:" + std::to_string(routerPort_.load()) + "\n");

    // The server goes: the listener hears of it while the router still serves, then it stops.
    registry_.unregisterService();
    ASSERT_TRUE(WaitForLine("onDisconnecting " + Id()));
    // The listener logs what it found of the router just after the stop itself.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return log_.Lines().back() != "onDisconnecting " + Id(); }, 10s));
    EXPECT_EQ(log_.Lines().back(), "router serving");
    // The engine cuts the client off once the listener has returned.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !Accepts(routerPort_); }, 10s));
}

TEST_F(VarnoEngineTest, ARefusedStartReportsThePeersText) {
    StartPeer("the key of someone else");
    StartEngine(true);
    ASSERT_TRUE(WaitForLine("onConnectionError " + Id() + " Invalid apiKey"));
    EXPECT_EQ(log_.Lines(),
              (std::vector<std::string>{"shouldConnect " + Id() + " ",
                                        "onConnectionError " + Id() + " Invalid apiKey"}));
}

TEST_F(VarnoEngineTest, AServerThatDoesNotListenReportsTheConnectionError) {
    registry_.registerService(testsupport::FreeLoopbackPort(), "silent");
    registry_.setRunning();
    id_ = std::to_string(registry_.getServiceId());
    StartEngine(true);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return log_.Lines().size() == 2; }, 10s));
    const auto lines = log_.Lines();
    EXPECT_EQ(lines[0], "shouldConnect " + Id() + " silent");
    EXPECT_TRUE(lines[1].starts_with("onConnectionError " + Id() + " ")) << lines[1];
    EXPECT_NE(lines[1].find("Connection refused"), std::string::npos) << lines[1];
}

TEST_F(VarnoEngineTest, AListenerThatFailsOnConnectedLeavesNoClientBehind) {
    StartPeer(key_);
    StartEngine(true, true);
    ASSERT_TRUE(WaitForLine("onConnectionError " + Id() + " the listener failed"))
        << testing::PrintToString(log_.Lines());
    routerPort_ = EventChannelPort();
    ASSERT_NE(routerPort_, 0);
    // The client it was handed is gone with its event channel; the server's later loss is
    // nothing of the listener's.
    EXPECT_FALSE(Accepts(routerPort_));
    const auto before = log_.Lines();
    registry_.unregisterService();
    std::this_thread::sleep_for(2500ms);  // a scan reports the loss within this
    const auto after = log_.Lines();
    EXPECT_EQ(std::count(after.begin(), after.end(), "onDisconnecting " + Id()), 0)
        << testing::PrintToString(after);
}

TEST_F(VarnoEngineTest, ADeclinedServerIsNotConnected) {
    StartPeer(key_);
    StartEngine(false);
    ASSERT_TRUE(WaitForLine("shouldConnect " + Id() + " "));
    engine_->stop();
    EXPECT_EQ(log_.Lines(), std::vector<std::string>{"shouldConnect " + Id() + " "});
    EXPECT_TRUE(PeerCalls().empty());
}

// A server that takes the connection and never answers, as one whose answer waits for the very
// thread that stops the client: the stop cuts the client off at once instead of waiting out the
// request, and the listener hears of the error.
TEST_F(VarnoEngineTest, StopCutsOffAClientWhoseServerDoesNotAnswer) {
    const std::uint16_t port = registry_.registerService(testsupport::FreeLoopbackPort(), "mute");
    const int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    const int reuse = 1;
    setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listening, 4), 0);
    registry_.setRunning();
    id_ = std::to_string(registry_.getServiceId());
    engine_ = varno::VarnoEngine::create(service_);
    engine_->setRequestTimeout(30s);
    engine_->setListener(std::make_unique<RecordingListener>(log_, true, routerPort_));
    engine_->start(1, "", "vendor.example", "Vendor", "cid", "Client");
    // The client is connected and waits for the answer to its start.
    pollfd incoming{listening, POLLIN, 0};
    ASSERT_EQ(poll(&incoming, 1, 10000), 1) << "the client did not connect";
    const int accepted = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    pollfd request{accepted, POLLIN, 0};
    ASSERT_EQ(poll(&request, 1, 10000), 1) << "the client sent no start";

    const auto before = std::chrono::steady_clock::now();
    engine_->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s) << "the stop waited for the answer";
    const auto lines = log_.Lines();
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "shouldConnect " + Id() + " mute");
    EXPECT_TRUE(lines[1].starts_with("onConnectionError " + Id() + " ")) << lines[1];
    close(accepted);
    close(listening);
}

TEST_F(VarnoEngineTest, StopDisconnectsWithoutCallingTheListener) {
    StartPeer(key_);
    StartEngine(true);
    ASSERT_TRUE(WaitForLine(kHandledEvents.back()));
    const auto before = log_.Lines();
    routerPort_ = EventChannelPort();
    engine_->stop();
    EXPECT_FALSE(Accepts(routerPort_));
    registry_.unregisterService();
    std::this_thread::sleep_for(2500ms);  // a discovery still running would report the loss now
    EXPECT_EQ(log_.Lines(), before);
}

}  // namespace
}  // namespace rpctest
