// The headset integration and its connectors against the engine's own RPC server in this
// process (an engine with an account that is not signed in), with clients of the client library
// playing the vendors' own integrations.

#include "headsetmanager/headsetintegration.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "client/api/client.h"
#include "engine/account/useraccount.h"
#include "engine/engine.h"
#include "engine/http/httpmanager.h"
#include "headsetmanager/jabra/connectionmanager.h"
#include "headsetmanager/sdk/jabra/devicelink.h"
#include "headsetmanager/sdk/plantronics/spokesruntime.h"
#include "platform/localapikey.h"
#include "rpc/registry/serviceregistry.h"
#include "rpc/server/enginehandler.h"
#include "rpc/server/rpcserver.h"
#include "support/loopbacknetwork.h"
#include "support/memorysettingsmanager.h"
#include "support/nophonelabels.h"
#include "support/scopedenv.h"
#include "support/scriptedpowermonitor.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kDisabled = "The API has been disabled for this client.";

struct Identity {
    std::string vendorId;
    std::int32_t clientType;
    std::string clientId;
};

const Identity kBuiltInJabra{"orlisk", 1, "varno-jabra-headset"};
const Identity kBuiltInPlantronics{"orlisk", 1, "varno-plantronics-headset"};

class HeadsetIntegrationTest : public ::testing::Test {
protected:
    HeadsetIntegrationTest() {
        env_.Set("XDG_RUNTIME_DIR", runtime_.Path().string());
        engine_->SetCertificatePath((runtime_.Path() / "certs").wstring());
        engine_->SetUserAgentString("dialcraft-test/1.0");
        mdl::EngineOptions options;
        options.httpManager = std::make_shared<mdl::HttpManager>(nullptr, "dialcraft-test/1.0");
        options.networkMonitor = std::make_shared<testsupport::LoopbackNetwork>();
        options.powerMonitor = std::make_shared<testsupport::ScriptedPowerMonitor>();
        options.sipStack.dns.nameServers = [] { return std::string("127.0.0.1:9"); };
        engine_->StartWithOptions(options);
        account_ = engine_->CreateUserAccount(std::make_shared<testsupport::NoPhoneLabels>());
    }

    ~HeadsetIntegrationTest() override {
        clients_.clear();
        integration_.reset();
        StopServer();
        account_.reset();
        engine_.reset();
        loop_.RunPending();
    }

    // Serves the engine's side on this thread until `done` answers true; false after `timeout`.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The loop wakes for posted work only: `done` is asked again at least every 10 ms.
        while (!loop_.RunUntil(done, 10ms)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
        }
        return true;
    }

    // Runs `work` on another thread while this one serves the engine's side; its result.
    template <typename Work>
    auto Serve(Work work) {
        auto result = std::async(std::launch::async, std::move(work));
        EXPECT_TRUE(
            PumpUntil([&] { return result.wait_for(0ms) == std::future_status::ready; }, 20s));
        return result.get();
    }

    // Returns once the server listens.
    void StartServer() {
        api::RpcServer::instance().startWithTcp(
            {.account = account_, .engineVersion = "1.0", .apiKey = LocalApiKey::Read()});
        const auto port = api::RpcServer::instance().port();
        ASSERT_TRUE(PumpUntil([&] { return Listens(port); }, 20s));
    }

    static bool Listens(std::uint16_t port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool connected =
            connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        close(fd);
        return connected;
    }

    void StopServer() {
        if (api::RpcServer::instance().isRunning()) api::RpcServer::instance().stop();
    }

    std::size_t Handlers(const std::string& clientId = {}) {
        std::size_t count = 0;
        api::RpcServer::instance().forEachHandler([&](api::EngineHandler& handler) {
            if (clientId.empty() || handler.getClientId() == clientId) ++count;
        });
        return count;
    }

    bool WaitForHandlers(std::size_t count, const std::string& clientId = {}) {
        return PumpUntil([&] { return Handlers(clientId) == count; }, 20s);
    }

    void Connect(const Identity& identity) {
        const auto port = api::RpcServer::instance().port();
        auto client = Serve([&] {
            auto client = std::make_shared<varno::VarnoClient>(1, port, 0, "");
            client->start(identity.clientType, "", identity.vendorId, "Vendor", identity.clientId,
                          "Client");
            return client;
        });
        clients_.push_back(client);
    }

    // "on", or the server's refusal, for each client in the order they connected. Asks each
    // client once: an open event channel is not asked for again.
    std::vector<std::string> States() {
        std::vector<std::string> states;
        for (const auto& client : clients_) {
            states.push_back(Serve([&] {
                try {
                    client->openEventChannel();
                    return std::string("on");
                } catch (const std::exception& e) {
                    return std::string(e.what()) == kDisabled ? std::string("off")
                                                              : std::string(e.what());
                }
            }));
        }
        return states;
    }

    void DisconnectAll() {
        for (const auto& client : clients_) client->disconnect();
        clients_.clear();
        EXPECT_TRUE(WaitForHandlers(0));
    }

    testsupport::VirtualEventLoop loop_;
    testsupport::TempDir runtime_;
    testsupport::ScopedEnv env_;
    std::shared_ptr<mdl::Engine> engine_ =
        std::make_shared<mdl::Engine>(std::make_shared<testsupport::MemorySettingsManager>());
    std::shared_ptr<mdl::UserAccount> account_;
    std::unique_ptr<mdl::HeadsetIntegration> integration_;
    std::vector<std::shared_ptr<varno::VarnoClient>> clients_;
};

struct RuleCase {
    const char* name;
    std::vector<Identity> clients;
    std::vector<std::string> states;
};

TEST_F(HeadsetIntegrationTest, AVendorsOwnIntegrationSwitchesTheBuiltInClientOffInEitherOrder) {
    const std::vector<RuleCase> cases{
        {"outside client after the built-in one",
         {kBuiltInJabra, {"com.jabra", 1, "jabra-direct"}},
         {"off", "on"}},
        {"outside client before the built-in one",
         {{"com.jabra", 1, "jabra-direct"}, kBuiltInJabra},
         {"on", "off"}},
        {"the word in any case", {kBuiltInJabra, {"GN-JaBrA", 1, "x"}}, {"off", "on"}},
        {"the word in the client id",
         {kBuiltInJabra, {"acme", 1, "my-jabra-bridge"}},
         {"off", "on"}},
        {"both words",
         {kBuiltInJabra, kBuiltInPlantronics, {"plantronics+jabra", 1, "x"}},
         {"off", "off", "on"}},
        {"one vendor only",
         {kBuiltInJabra, kBuiltInPlantronics, {"com.plantronics", 1, "hub"}},
         {"on", "off", "on"}},
        {"another client type neither switches off nor counts later",
         {kBuiltInJabra, {"com.jabra", 2, "jabra-direct"}, kBuiltInJabra},
         {"on", "on", "on"}},
        {"the maker's own other clients change nothing",
         {kBuiltInJabra, {"orlisk", 1, "jabra-tool"}, kBuiltInJabra},
         {"on", "on", "on"}},
        {"an outside client with the built-in id counts only for later built-in clients",
         {kBuiltInJabra, {"acme", 1, "varno-jabra-headset"}, kBuiltInJabra},
         {"on", "on", "off"}},
    };
    // Both built-in connectors off: the rule still runs.
    integration_ = std::make_unique<mdl::HeadsetIntegration>(api::RpcServer::instance());
    integration_->DisableJabra();
    integration_->DisablePlantronics();
    integration_->Start();
    ASSERT_NO_FATAL_FAILURE(StartServer());
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        for (const auto& identity : test.clients) Connect(identity);
        EXPECT_EQ(States(), test.states);
        DisconnectAll();
    }
}

TEST_F(HeadsetIntegrationTest, DisablingAVendorSwitchesOffItsConnectedBuiltInClientsOnly) {
    integration_ = std::make_unique<mdl::HeadsetIntegration>(api::RpcServer::instance());
    integration_->DisableJabra();
    integration_->DisablePlantronics();
    integration_->Start();
    ASSERT_NO_FATAL_FAILURE(StartServer());
    Connect(kBuiltInJabra);
    Connect(kBuiltInPlantronics);
    Connect({"com.example", 1, "varno-jabra-headset"});
    integration_->DisableJabra();
    Connect(kBuiltInPlantronics);
    integration_->DisablePlantronics();
    EXPECT_EQ(States(), (std::vector<std::string>{"off", "off", "on", "off"}));
}

TEST_F(HeadsetIntegrationTest, TheConnectorFollowsItsOwnServerAcrossRestartsAndNoOther) {
    // Another instance's engine in the same registry: offered, never taken.
    tcp_pnp::ServiceRegistry other(api::RpcServer::kServiceName, false);
    other.registerService(api::RpcServer::kFirstPort, api::RpcServer::kLastPort, "other");
    other.setRunning();
    integration_ = std::make_unique<mdl::HeadsetIntegration>(api::RpcServer::instance());
    integration_->Start();
    integration_->Start();
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_TRUE(WaitForHandlers(1, "varno-jabra-headset"));
    ASSERT_TRUE(WaitForHandlers(1, "varno-plantronics-headset"));
    EXPECT_EQ(Handlers(), 2u);
    // The server restarts at once, well within one discovery scan: the connectors come back.
    for (int restart = 0; restart < 2; ++restart) {
        StopServer();
        ASSERT_NO_FATAL_FAILURE(StartServer());
        ASSERT_TRUE(WaitForHandlers(1, "varno-jabra-headset")) << "restart " << restart;
        ASSERT_TRUE(WaitForHandlers(1, "varno-plantronics-headset")) << "restart " << restart;
        EXPECT_EQ(Handlers(), 2u);
    }
    // Stopped, it lets go of the server and does not come back.
    integration_->Stop();
    EXPECT_TRUE(WaitForHandlers(0));
    StopServer();
    ASSERT_NO_FATAL_FAILURE(StartServer());
    EXPECT_FALSE(PumpUntil([&] { return Handlers() > 0; }, 1s));
    other.unregisterService();
}

TEST_F(HeadsetIntegrationTest, TheConnectorFindsItsServerWhenAnotherProcessBoundThePortItChose) {
    // Bound, not listening: the port looks free to the registry's check, as one does in the
    // moment between another process's choice and its listen.
    const int squatter = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t squatted = 0;
    for (auto port = api::RpcServer::kFirstPort; port <= api::RpcServer::kLastPort; ++port) {
        if (Listens(port)) continue;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(squatter, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            squatted = port;
            break;
        }
    }
    ASSERT_NE(squatted, 0);
    integration_ = std::make_unique<mdl::HeadsetIntegration>(api::RpcServer::instance());
    integration_->DisablePlantronics();
    integration_->Start();
    ASSERT_NO_FATAL_FAILURE(StartServer());
    EXPECT_NE(api::RpcServer::instance().port(), squatted);
    EXPECT_TRUE(WaitForHandlers(1, "varno-jabra-headset"));
    close(squatter);
}

TEST_F(HeadsetIntegrationTest, ABuiltInClientSwitchedOffAtItsStartLeavesNoSessionRegistered) {
    auto& runtime = spokessim::SpokesRuntime::Instance();
    runtime.Reset();
    ASSERT_NO_FATAL_FAILURE(StartServer());
    Connect({"com.plantronics", 1, "hub"});
    integration_ = std::make_unique<mdl::HeadsetIntegration>(api::RpcServer::instance());
    integration_->DisableJabra();
    integration_->Start();
    // Its device manager registered a session, then failed to hear the engine's events.
    EXPECT_TRUE(PumpUntil(
        [&] {
            return runtime.SessionsMade() > 0 && !runtime.IsRunning() &&
                   runtime.RegisteredSessions() == 0 && runtime.Sinks() == 0;
        },
        20s))
        << runtime.SessionsMade() << " made, " << runtime.RegisteredSessions() << " registered, "
        << runtime.Sinks() << " sinks";
    EXPECT_EQ(runtime.Faults(), std::vector<std::string>{});
    runtime.Reset();
}

TEST_F(HeadsetIntegrationTest, AConnectionThatFailsLeavesTheConnectorFreeForTheNextRegistration) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const auto serviceId = api::RpcServer::instance().serviceId();
    jabra::ConnectionManager connector(api::RpcServer::instance());
    ASSERT_TRUE(connector.shouldConnect(serviceId, ""));
    EXPECT_FALSE(connector.shouldConnect(serviceId, ""));
    // The server stopped while the client was still being started.
    connector.onConnectionError(serviceId, "No more data to read.");
    StopServer();
    ASSERT_NO_FATAL_FAILURE(StartServer());
    EXPECT_TRUE(connector.shouldConnect(api::RpcServer::instance().serviceId(), ""));
}

}  // namespace
