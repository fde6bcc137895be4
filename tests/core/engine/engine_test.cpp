// The engine's start, its account registry as the SIP layer asks it, and how it follows the
// network monitor. The user agent is real (its stack thread opens no listening socket); the
// network monitor is a scripted one.
#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "engine/account/ideviceactivationmanager.h"
#include "engine/core/engineversion.h"
#include "engine/core/iuaservices.h"
#include "engine/core/notificationbase.h"
#include "engine/core/notificationcentre.h"
#include "engine/core/settingschangeset.h"
#include "engine/engine.h"
#include "engine/http/httpmanager.h"
#include "engine/networkmonitor/inetworkmonitor.h"
#include "engine/webserver/ihttpserver.h"
#include "platform/localapikey.h"
#include "sip_manager/ua/isipimaccounts.h"
#include "sip_manager/ua/isipnotifier.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/mime.h"
#include "sipstack/message/sipmessage.h"
#include "support/fakeuseraccount.h"
#include "support/freeport.h"
#include "support/memorysettingsmanager.h"
#include "support/runcommand.h"
#include "support/scopedenv.h"
#include "support/scriptedpowermonitor.h"
#include "support/tempdir.h"
#include "support/temphome.h"
#include "support/virtualeventloop.h"
#include "support/waituntil.h"

namespace {

using namespace std::chrono_literals;

// A network monitor whose state the test sets; it records the hosts it is told to watch.
class ScriptedNetworkMonitor final : public mdl::network::INetworkMonitor {
public:
    // Does nothing: the scripted state moves only when a test calls Report or ReportIp, or writes
    // the public fields itself.
    void Restart() override {}
    // Only records the host and raises no signal, so whatever the engine knows right after a
    // recheck it must have read from the getters.
    void Start(const std::wstring& host) override { hosts.push_back(host); }
    mdl::network::ConnectionState GetConnectionState() const override { return state; }
    std::string GetLocalAddress() const override { return address; }

    // Changes what the monitor reports and announces it.
    void Report(mdl::network::ConnectionState newState, const std::string& newAddress) {
        // Both fields are set before the signal goes out, so a listener that calls the getters
        // from its handler sees the new pair. The signal is raised even when the state is the one
        // already held; ignoring such a repeat is left to the engine.
        state = newState;
        address = newAddress;
        RaiseConnectionStateChanged(state);
    }
    // Announces an address alone. The state stays as it was, which is NotConnected if no Report
    // came before.
    void ReportIp(const std::string& newAddress) {
        address = newAddress;
        RaiseIpChanged(address);
    }

    // One entry for each Start call, empty hosts included, so the size tells how often the engine
    // asked for a watch.
    std::vector<std::wstring> hosts;
    mdl::network::ConnectionState state = mdl::network::NotConnected;
    std::string address;
};

// Builds a request by parsing text, as one from the wire would be. Only the request URI varies;
// From, To and Call-ID stay fixed, so a lookup that tells two requests apart can have used nothing
// but the URI. The closing blank line ends the headers, and the body is empty.
std::unique_ptr<sip::SipMessage> OptionsTo(const std::string& requestUri) {
    return sip::SipMessage::make(
        "OPTIONS " + requestUri +
        " SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bK1\r\n"
        "From: <sip:b@x>;tag=9\r\nTo: <sip:a@x>\r\nCall-ID: o1\r\n"
        "CSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
}

class EngineTest : public ::testing::Test {
protected:
    // Prepares the engine and the options but does not start it. Each test starts it itself, which
    // leaves room to change the options first, and the registry tests never start it at all.
    EngineTest() {
        engine.SetCertificatePath((dir.Path() / "certs").wstring());
        engine.SetUserAgentString("dialcraft-test/1.0");
        options.httpManager = http;
        options.networkMonitor = monitor;
        options.powerMonitor = power;
        // Gives the resolver a loopback address in place of the machine's own name servers, so the
        // results do not depend on the network the test runs in.
        options.sipStack.dns.nameServers = [] { return std::string("127.0.0.1:9"); };
    }

    // An account of this engine with `instanceId` and a profile of its own.
    std::shared_ptr<testsupport::FakeUserAccount> MakeAccount(const std::wstring& instanceId) {
        // The account is not added to the engine here. The caller must keep the returned pointer,
        // because the engine's registry does not keep accounts alive.
        auto account = std::make_shared<testsupport::FakeUserAccount>(http, *settings);
        account->SetIdentity(instanceId, std::make_shared<sip::UserProfile>());
        return account;
    }

    // Members are destroyed in reverse order, so the loop, declared first, outlives the engine and
    // everything else in the fixture that may still use it.
    testsupport::VirtualEventLoop loop;
    testsupport::TempDir dir;
    std::shared_ptr<testsupport::MemorySettingsManager> settings =
        std::make_shared<testsupport::MemorySettingsManager>();
    std::shared_ptr<mdl::HttpManager> http =
        std::make_shared<mdl::HttpManager>(nullptr, "dialcraft-test/1.0");
    std::shared_ptr<ScriptedNetworkMonitor> monitor = std::make_shared<ScriptedNetworkMonitor>();
    std::shared_ptr<testsupport::ScriptedPowerMonitor> power =
        std::make_shared<testsupport::ScriptedPowerMonitor>();
    mdl::EngineOptions options;
    // Declared last because it needs the settings when it is built; it is also the first to go,
    // while the loop, the folder and the monitors still exist.
    mdl::Engine engine{settings};
};

TEST_F(EngineTest, StartsOnceWithTheServicesItWasGiven) {
    EXPECT_FALSE(engine.IsStarted());
    EXPECT_EQ(engine.GetUserAgent(), nullptr);
    engine.StartWithOptions(options);
    ASSERT_TRUE(engine.IsStarted());
    mdl::IUAServices* agent = engine.GetUserAgent();
    ASSERT_NE(agent, nullptr);
    // Compares pointers: the engine must use the very manager from the options, not an equal one.
    EXPECT_EQ(engine.GetHttpManager(), http) << "no second HTTP manager";
    EXPECT_EQ(engine.GetHttpServer(), nullptr) << "no port, no local web server";
    EXPECT_EQ(engine.GetNetworkMonitor(), monitor);
    EXPECT_EQ(engine.GetPowerMonitor(), power);
    const auto version = engine.GetVersion();
    EXPECT_EQ(version->GetVersionNumber().rfind(version->GetMajorVersion() + L"." +
                                                    version->GetMinorVersion() + L"." +
                                                    version->GetPatchVersion(),
                                                0),
              0u)
        << "the number begins with its parts";
    // Two calls must give the same object, so the manager is made once and then kept.
    EXPECT_EQ(engine.GetDeviceActivationManager(), engine.GetDeviceActivationManager());
    EXPECT_EQ(agent->GetMasterProfile()->getUserAgent(), "dialcraft-test/1.0");

    // Both ways of starting are tried on the running engine. A second stack would show as a
    // different user agent pointer.
    engine.Start();
    engine.StartWithOptions(options);
    EXPECT_EQ(engine.GetUserAgent(), agent) << "a second start changes nothing";
}

TEST_F(EngineTest, StartsTheLocalWebServerWithTheEventsAndOriginsOfTheSettings) {
    testsupport::TempHome home;
    testsupport::ScopedEnv env;
    // Names a socket that does not exist, so nothing in the engine can reach the session bus of
    // the desktop the test runs on.
    env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    {
        // The inner block ends the change set before the engine starts, since the web server takes
        // its events and origins from the settings at that point.
        mdl::SettingsChangeSet changes(*settings, 1);
        // The space after the comma is deliberate: the filter checked below must hold "queueEvent"
        // without it.
        changes.SetString(L"/general/local-api-events", L"presence, queueEvent");
        // A whole page address is stored, but a browser's Origin header carries only scheme, host
        // and port. The first case below shows that the path is dropped before the comparison.
        changes.SetString(L"/general/local-api-origins", L"https://widgets.example.org/page.html");
    }
    const auto port = testsupport::FreeLoopbackPort();
    options.webServer->port = port;
    options.webServer->address = L"127.0.0.1";
    // The server leaves its key in this folder when it starts, and the test reads it back from
    // there to sign its requests.
    options.webServer->keyFolder = home.RuntimeDir() / "dialcraft";
    engine.StartWithOptions(options);
    const auto server = engine.GetHttpServer();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->GetPort(), port);
    EXPECT_EQ(server->GetEventFilter(),
              (std::unordered_set<std::string>{"presence", "queueEvent"}));

    engine.RecheckNetwork(L"https://PBX.example.com:8443/portal");
    const auto key = LocalApiKey::Read(home.RuntimeDir() / "dialcraft");
    struct Case {
        std::string origin;
        std::string statusLine;  // no endpoint there: civetweb's own reply once admitted
    } const cases[] = {
        {"https://widgets.example.org", "HTTP/1.1 404 Not Found"},
        {"https://pbx.example.com:8443", "HTTP/1.1 404 Not Found"},
        {"https://pbx.example.com", "HTTP/1.1 403 Forbidden"},
        {"http://evil.example", "HTTP/1.1 403 Forbidden"},
    };
    // Every request carries the right key, so the Origin header alone decides between 404, which
    // is past the check, and 403.
    for (const auto& c : cases) {
        const auto reply = testsupport::RunCommand(
            {"curl", "-s", "-i", "--raw", "--max-time", "10", "-H", "X-Dialcraft-Key: " + key, "-H",
             "Origin: " + c.origin, "http://127.0.0.1:" + std::to_string(port) + "/api/none"});
        // Because of -i the output begins with the status line, which ends at the first CRLF. If
        // curl got no reply, find gives npos, the whole output is compared and the case fails.
        EXPECT_EQ(reply.output.substr(0, reply.output.find("\r\n")), c.statusLine) << c.origin;
    }
}

// Answered before the GUI thread is asked, so the test thread need not run the loop.
TEST_F(EngineTest, RegistersTheServerRequestEndpointWithItsLocalWebServer) {
    testsupport::TempHome home;
    testsupport::ScopedEnv env;
    env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    const auto port = testsupport::FreeLoopbackPort();
    options.webServer->port = port;
    options.webServer->address = L"127.0.0.1";
    options.webServer->keyFolder = home.RuntimeDir() / "dialcraft";
    engine.StartWithOptions(options);
    const auto key = LocalApiKey::Read(home.RuntimeDir() / "dialcraft");
    // The POST has no body, which is what the endpoint complains about. RunCommand blocks the test
    // thread meanwhile, so the reply has to come from the server's own threads.
    const auto reply = testsupport::RunCommand(
        {"curl", "-s", "-i", "--raw", "--max-time", "10", "-X", "POST", "-H",
         "X-Dialcraft-Key: " + key,
         "http://127.0.0.1:" + std::to_string(port) + "/api/httpproxy/request"});
    // The reply is compared byte for byte, including the empty reason phrase after "503 ". The
    // length of 36 is the body with its four spaces of indent and three line feeds.
    EXPECT_EQ(reply.output,
              "HTTP/1.1 503 \r\nContent-Type: application/json\r\nContent-Length: 36\r\n\r\n"
              "{\n    \"error\": \"Missing JSON obj\"\n}\n");
}

// One network check tells the engine of a new address and the account that the network is there
// in the same turn of the loop: the SIP resolver reads the system's name servers once for both.
TEST_F(EngineTest, TheResolverIsReloadedOnceForTheRequestsOfOneTurn) {
    // Shared with the stack thread, which may outlive this test's body.
    auto reads = std::make_shared<std::atomic<int>>(0);
    // The callback owns a share of the counter, so a late call from the stack thread still finds
    // it.
    options.sipStack.dns.nameServers = [reads] {
        ++*reads;
        return std::string("127.0.0.1:9");
    };
    engine.StartWithOptions(options);
    ASSERT_EQ(*reads, 1) << "read as the stack starts";

    // The new address makes the engine ask for a reload, and the direct call below asks again.
    // Both happen before the loop runs, so they fall into one turn.
    monitor->ReportIp("192.0.2.10");
    engine.GetUserAgent()->InitDnsResolver();
    loop.RunPending();
    // The read happens on the stack thread, hence the wait. It accepts more than two, so that a
    // surplus read fails at the exact check below and not as a timeout.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return *reads >= 2; }, 10s));
    // The condition is never true, so this simply runs the loop for 300 ms and gives a wrong third
    // read time to show itself.
    loop.RunUntil([] { return false; }, 300ms);
    EXPECT_EQ(*reads, 2);

    engine.GetUserAgent()->InitDnsResolver();
    loop.RunPending();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return *reads == 3; }, 10s))
        << "a later turn reads them again";
}

TEST_F(EngineTest, FindsTheProfileOfTheAccountNamedByTheRequestUriOnly) {
    auto alice = MakeAccount(L"6f1c");
    auto bob = MakeAccount(L"9a2e");
    engine.AddUserAccount(alice);
    engine.AddUserAccount(bob);

    struct Case {
        std::string requestUri;
        std::shared_ptr<sip::UserProfile> expected;
    };
    // Each case changes one thing about the tinstance parameter. In the first it follows a port
    // and another parameter, so it must be found by name and not by position.
    const std::vector<Case> cases = {
        {"sip:alice@10.0.0.5:5060;transport=tcp;tinstance=6f1c", alice->GetUserProfile()},
        {"sip:bob@10.0.0.5;tinstance=9a2e", bob->GetUserProfile()},
        {"sip:alice@10.0.0.5", nullptr},                 // no tinstance
        {"sip:alice@10.0.0.5;tinstance=7777", nullptr},  // no such account
        {"sip:alice@10.0.0.5;tinstance=6F1C", nullptr},  // ids compare exactly
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine.FindUserProfile(*OptionsTo(c.requestUri)), c.expected) << c.requestUri;
    }
    // The reverse lookup goes from a profile object to its account; a fresh profile that belongs
    // to no account gives null.
    EXPECT_EQ(engine.FindUserAccount(bob->GetUserProfile()), bob);
    EXPECT_EQ(engine.FindUserAccount(std::make_shared<sip::UserProfile>()), nullptr);

    // Drops the last owner of the account. The cases above still hold bob's profile, so the null
    // below comes from the account being gone, not from a dead profile.
    bob.reset();
    EXPECT_EQ(engine.FindUserProfile(*OptionsTo("sip:bob@10.0.0.5;tinstance=9a2e")), nullptr)
        << "the map keeps no account alive";
    EXPECT_EQ(engine.FindUserAccount(nullptr), nullptr);
}

// Both accounts stay alive to the end, so the second answers because it replaced the first and not
// because the first had expired.
TEST_F(EngineTest, AnAccountFiledAgainUnderItsIdReplacesTheEarlierOne) {
    auto first = MakeAccount(L"6f1c");
    auto second = MakeAccount(L"6f1c");
    engine.AddUserAccount(first);
    engine.AddUserAccount(second);
    EXPECT_EQ(engine.FindUserProfile(*OptionsTo("sip:a@h;tinstance=6f1c")),
              second->GetUserProfile());
}

TEST_F(EngineTest, FollowsTheMonitorsStateAndLocalAddress) {
    engine.StartWithOptions(options);
    monitor->Report(mdl::network::Connected, "192.0.2.10");
    EXPECT_EQ(engine.GetLocalIp(), "192.0.2.10");
    monitor->ReportIp("192.0.2.11");
    EXPECT_EQ(engine.GetLocalIp(), "192.0.2.11");
    // Losing the route is a change of state like any other, so the engine takes over the monitor's
    // address with it, here an empty one.
    monitor->Report(mdl::network::NoRouteToServer, "");
    EXPECT_EQ(engine.GetLocalIp(), "");
    // The same state again changes nothing, even with another address in the monitor.
    monitor->address = "192.0.2.99";
    // The signal is raised, but the engine already holds NoRouteToServer and does not read the
    // address again. A new address under an unchanged state reaches it through ReportIp, as above.
    monitor->Report(mdl::network::NoRouteToServer, "192.0.2.99");
    EXPECT_EQ(engine.GetLocalIp(), "");
}

TEST_F(EngineTest, RecheckWatchesTheServersHostParsedAsAUrl) {
    engine.StartWithOptions(options);
    // Scheme and host are matched without regard to case, and the port and the brackets of an IPv6
    // literal are left out. Another scheme, a missing scheme or a second "@" gives an empty host
    // instead of a guess.
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"https://lab.example.test/dialcraft/userinfo.xml", L"lab.example.test"},
        {L"HTTPS://Lab.Example.TEST:8443/dialcraft/userinfo.xml", L"lab.example.test"},
        {L"http://[2001:db8::1]:8080/dialcraft/userinfo.xml", L"2001:db8::1"},
        {L"ftp://lab.example.test/x", L""},
        {L"lab.example.test/dialcraft/userinfo.xml", L""},
        {L"https://user@evil.test@lab.example.test/", L""},
    };
    for (const auto& [url, host] : cases) {
        monitor->hosts.clear();
        engine.RecheckNetwork(url);
        // Start is called once even when the URL gives no host, so the monitor is told to watch an
        // empty host rather than keep the previous one.
        ASSERT_EQ(monitor->hosts.size(), 1u);
        EXPECT_EQ(monitor->hosts.front(), host) << url;
    }
    // The fields are written directly and no signal is raised, so only the recheck itself can
    // bring the address to the engine.
    monitor->state = mdl::network::Connected;
    monitor->address = "198.51.100.7";
    engine.RecheckNetwork(L"https://lab.example.test/");
    EXPECT_EQ(engine.GetLocalIp(), "198.51.100.7") << "the current state is taken up again";
}

// Only identity is compared; nothing here is called.
class NoPages final : public mdl::ISipImManager {
public:
    void OnMessageDelivered(const sip::NameAddr&, const sip::SipMessage&) override {}
    void OnMessageFailed(const sip::NameAddr&, const sip::SipMessage&,
                         std::unique_ptr<sip::Contents>) override {}
    // Should a page ever arrive here, it is answered at once with 500, so the sender is not left
    // without a reply.
    void OnIncomingMessage(Responder respond, const sip::SipMessage&) override { respond(500); }
};

TEST_F(EngineTest, FindsTheImServiceOfTheAccountActingWithTheSameProfileObject) {
    auto alice = MakeAccount(L"6f1c");
    auto bob = MakeAccount(L"9a2e");
    auto pages = std::make_shared<NoPages>();
    alice->SetImManager(pages);
    engine.AddUserAccount(alice);
    engine.AddUserAccount(bob);

    EXPECT_EQ(engine.FindImManager(alice->GetUserProfile()), pages);
    EXPECT_EQ(engine.FindImManager(bob->GetUserProfile()), nullptr) << "bob has no service";
    // The copy has equal contents but another address. Lookup goes by the object, so two accounts
    // with identical profiles could still be told apart.
    EXPECT_EQ(engine.FindImManager(std::make_shared<sip::UserProfile>(*alice->GetUserProfile())),
              nullptr)
        << "an equal copy is not the account's profile";
    EXPECT_EQ(engine.FindImManager(nullptr), nullptr);
    // Keeps the profile alive past its account, so the lookup below is made with a valid pointer
    // that no longer has a living account behind it.
    const auto profile = alice->GetUserProfile();
    alice.reset();
    EXPECT_EQ(engine.FindImManager(profile), nullptr) << "a gone account is skipped";
}

// The master profile lets in what the subscription and messaging clients receive: NOTIFYs of
// every event package they subscribe to (list NOTIFYs require "eventlist", RFC 4662) and pages.
// "eventlist" is no tag of every message: only list SUBSCRIBEs declare it.
TEST_F(EngineTest, TheMasterProfileAcceptsWhatTheSubscriptionsAndPagesReceive) {
    engine.StartWithOptions(options);
    const auto profile = engine.GetUserAgent()->GetMasterProfile();
    EXPECT_TRUE(profile->isMethodSupported(sip::NOTIFY));
    EXPECT_TRUE(profile->isMethodSupported(sip::MESSAGE));
    EXPECT_TRUE(profile->isOptionTagSupported("eventlist"));
    // Accepting a tag and advertising it are separate here: the check above says yes to
    // "eventlist", while the list of supported tags must not contain it.
    for (const sip::Token& tag : profile->getSupportedOptionTags()) {
        EXPECT_NE(tag.value(), "eventlist");
    }
    // MIME types are accepted per method, so each row names the method under which its body
    // arrives.
    const struct {
        sip::MethodTypes method;
        const char* type;
        const char* subtype;
    } accepted[] = {
        {sip::NOTIFY, "application", "pidf+xml"},
        {sip::NOTIFY, "application", "dialog-info+xml"},
        {sip::NOTIFY, "application", "simple-message-summary"},
        {sip::NOTIFY, "application", "conference-info+xml"},
        {sip::NOTIFY, "application", "orlisk-queue-statistics+xml"},
        {sip::NOTIFY, "application", "rlmi+xml"},
        {sip::NOTIFY, "multipart", "related"},
        {sip::NOTIFY, "message", "sipfrag"},
        {sip::MESSAGE, "text", "plain"},
    };
    for (const auto& c : accepted) {
        EXPECT_TRUE(profile->isMimeTypeSupported(c.method, sip::Mime(c.type, c.subtype)))
            << c.type << "/" << c.subtype;
    }
}

// The SIP layer's notifications reach the engine-wide centre from start until the engine goes.
TEST_F(EngineTest, SipNotificationsReachTheCentreWhileTheEngineLives) {
    std::vector<std::wstring> names;
    // The centre is shared by the whole process and the handler refers to a local vector, so the
    // connection must end with this scope. It is declared after the vector and is therefore cut
    // before the vector goes.
    boost::signals2::scoped_connection listening = mdl::NotificationCentre::Instance()->Connect(
        [&](std::shared_ptr<mdl::NotificationBase> n) { names.push_back(n->GetName()); });
    // A separate engine, so that it can be destroyed halfway through the test. The fixture's
    // engine is never started here and forwards nothing.
    auto running = std::make_unique<mdl::Engine>(settings);
    running->SetCertificatePath((dir.Path() / "running").wstring());
    mdl::PostSipNotification(L"BEFORE_START", {});
    running->StartWithOptions(options);
    mdl::PostSipNotification(L"WHILE_STARTED", {});
    running.reset();
    mdl::PostSipNotification(L"AFTER_THE_ENGINE", {});
    // Comparing the whole list proves both ends: nothing posted before the start is kept for
    // later, and nothing gets through once the engine is destroyed.
    EXPECT_EQ(names, std::vector<std::wstring>{L"WHILE_STARTED"});
}

}  // namespace
