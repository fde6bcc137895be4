// What the engine's local web server serves of its user account: the calls on the user's other
// devices, from the account's own manager while the account lives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/account/useraccount.h"
#include "engine/engine.h"
#include "engine/http/httpmanager.h"
#include "platform/localapikey.h"
#include "support/freeport.h"
#include "support/loopbacknetwork.h"
#include "support/memorysettingsmanager.h"
#include "support/nophonelabels.h"
#include "support/runwhileserving.h"
#include "support/scopedenv.h"
#include "support/scriptedpowermonitor.h"
#include "support/tempdir.h"
#include "support/temphome.h"
#include "support/virtualeventloop.h"

namespace {

using namespace std::chrono_literals;

// Starts an engine with its web server on a free loopback port and asks it for the remote calls
// with curl, before, during and after the life of a user account. Nobody signs in, so the replies
// depend on the account's existence alone. SetUp has to start the engine before it reads the key
// that each request carries.
class AccountLocalApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing listens at this path, so the engine can't reach the session bus of whoever runs
        // the tests.
        env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        engine->SetCertificatePath((dir.Path() / "certs").wstring());
        mdl::EngineOptions options;
        options.httpManager = std::make_shared<mdl::HttpManager>(nullptr, "dialcraft-test/1.0");
        options.networkMonitor =
            std::make_shared<testsupport::LoopbackNetwork>(mdl::network::NotConnected);
        options.powerMonitor = std::make_shared<testsupport::ScriptedPowerMonitor>();
        // A loopback name server keeps DNS queries on this machine.
        options.sipStack.dns.nameServers = [] { return std::string("127.0.0.1:9"); };
        options.webServer->port = port;
        options.webServer->address = L"127.0.0.1";
        options.webServer->keyFolder = home.RuntimeDir() / "dialcraft";
        engine->StartWithOptions(options);
        // Read from the folder given as keyFolder above, and only once the engine has started with
        // it.
        key = LocalApiKey::Read(home.RuntimeDir() / "dialcraft");
    }

    // The status line and body of the reply, read while this thread serves the endpoints.
    std::string Api(const std::string& method, const std::string& query = "") {
        // The server runs on this thread's loop, so simply blocking on curl would leave it waiting
        // for a reply nobody sends. Curl's own limit of 10s ends before the 15s allowed here.
        const auto reply = testsupport::RunWhileServing(
            loop,
            {"curl", "-s", "-i", "--raw", "--max-time", "10", "-X", method, "-H",
             "X-Dialcraft-Key: " + key,
             "http://127.0.0.1:" + std::to_string(port) + "/api/remotecalls" + query},
            15s);
        // The first blank line ends the headers, and the 4 below skips its characters. A 200 reply
        // with the body "{\n}\n" becomes "HTTP/1.1 200 OK|{\n}\n"; without a blank line the part
        // after the bar is empty.
        const auto body = reply.output.find("\r\n\r\n");
        return reply.output.substr(0, reply.output.find("\r\n")) + "|" +
               (body == std::string::npos ? std::string() : reply.output.substr(body + 4));
    }

    // Members are destroyed in reverse order, so the fixture lets go of the engine first, while
    // the loop, folders and environment it uses still exist.
    testsupport::VirtualEventLoop loop;
    testsupport::TempHome home;
    testsupport::ScopedEnv env;
    testsupport::TempDir dir;
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    std::string key;
    std::shared_ptr<testsupport::MemorySettingsManager> settings =
        std::make_shared<testsupport::MemorySettingsManager>();
    std::shared_ptr<mdl::Engine> engine = std::make_shared<mdl::Engine>(settings);
};

TEST_F(AccountLocalApiTest, TheCallsEndpointComesWithTheAccountAndOutlivesIt) {
    EXPECT_EQ(Api("GET"), "HTTP/1.1 404 Not Found|no such endpoint") << "no account, no endpoint";
    auto account = engine->CreateUserAccount(std::make_shared<testsupport::NoPhoneLabels>());
    ASSERT_NE(account->GetRemoteCallManager(), nullptr);
    // Not signed in: the account's manager has no calls yet.
    EXPECT_EQ(Api("GET"), "HTTP/1.1 200 OK|{\n}\n");
    // From here the endpoint must answer without the account: an empty object, not the "no such
    // endpoint" seen before the account was created.
    account.reset();
    EXPECT_EQ(Api("GET"), "HTTP/1.1 200 OK|{\n}\n");
    // This 404 comes from the endpoint itself, as its text shows. Its status line has no reason
    // phrase, hence the space before the bar.
    EXPECT_EQ(Api("PUT", "?callId=c1"), "HTTP/1.1 404 |Didnt find call with specified call id");
}

}  // namespace
