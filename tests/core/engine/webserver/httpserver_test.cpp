#include "engine/webserver/httpserver.h"

#include <CivetServer.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "core/engine/webserver/webserverfixture.h"
#include "engine/webserver/notificationchannelmanager.h"
#include "engine/webserver/runandwait.h"
#include "engine/webserver/websocketclient.h"
#include "platform/localapikey.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/runcommand.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"
#include "support/temphome.h"
#include "support/virtualeventloop.h"
#include "support/waituntil.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mdl::notifchannel::NotificationChannelManager;
using mdl::webserver::ContentType;
using mdl::webserver::HttpServer;
using mdl::webserver::HttpServerSettings;
using testsupport::CommandResult;

namespace {

// An endpoint that, like the real ones, does its work on the GUI thread and replies from the
// worker; `entered` tells the test that a request is waiting for the GUI thread.
class ReplyHandler final : public CivetHandler {
public:
    ReplyHandler(HttpServer& server, int status, ContentType type, std::string body)
        : server_(server), status_(status), type_(type), body_(std::move(body)) {}

    bool handleGet(CivetServer*, mg_connection* conn) override { return Reply(conn); }
    bool handlePost(CivetServer*, mg_connection* conn) override { return Reply(conn); }

    std::atomic<bool> entered{false};
    std::thread::id ranOn;

private:
    bool Reply(mg_connection* conn) {
        entered = true;
        std::string body;
        try {
            mdl::webserver::RunAndWait(*server_.GetThreadSwitcher(), [&] {
                ranOn = std::this_thread::get_id();
                body = body_;
            });
        } catch (const mdl::webserver::StoppingError&) {
            server_.SendResponse(conn, 503);
            return true;
        }
        server_.SendResponse(conn, status_, type_, body);
        return true;
    }

    HttpServer& server_;
    const int status_;
    const ContentType type_;
    const std::string body_;
};

class WebServer : public testsupport::WebServerFixture {};

TEST_F(WebServer, RepliesHaveOneExactFormat) {
    ReplyHandler json(*server, 200, ContentType::Json, R"({"calls": "none"})");
    ReplyHandler error(*server, 500, ContentType::Text, "Internal error");
    ReplyHandler empty(*server, 200, ContentType::Json, "");
    ReplyHandler untyped(*server, 404, ContentType::None, "dropped");
    server->AddHandler(L"/api/json", &json);
    server->AddHandler(L"/api/error", &error);
    server->AddHandler(L"/api/empty", &empty);
    server->AddHandler(L"/api/untyped", &untyped);
    struct Case {
        std::string path;
        std::string reply;
    } const cases[] = {
        {"/api/json",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 17\r\n\r\n"
         R"({"calls": "none"})"},
        {"/api/json/longer/path",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 17\r\n\r\n"
         R"({"calls": "none"})"},
        {"/api/error",
         "HTTP/1.1 500 \r\nContent-Type: text/plain\r\nContent-Length: 14\r\n\r\nInternal error"},
        {"/api/empty", "HTTP/1.1 200 OK\r\n\r\n"},
        {"/api/untyped", "HTTP/1.1 404 \r\n\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Curl(c.path, {"-H", KeyHeader()}), c.reply) << c.path;
    EXPECT_EQ(json.ranOn, std::this_thread::get_id());

    ReplyHandler replacement(*server, 200, ContentType::Text, "second");
    server->AddHandler(L"/api/json", &replacement);
    EXPECT_EQ(Curl("/api/json", {"-H", KeyHeader()}),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\n\r\nsecond");
    server->RemoveHandler(L"/api/json");
    EXPECT_EQ(Curl("/api/json", {"-H", KeyHeader()}).rfind("HTTP/1.1 404", 0), 0u);
}

TEST_F(WebServer, AdmitsOnlyOurHostAllowedOriginsAndTheUsersKey) {
    ReplyHandler handler(*server, 200, ContentType::Text, "ok");
    server->AddHandler(L"/api/thing", &handler);
    const auto own = "http://127.0.0.1:" + std::to_string(port);
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> options;
        std::string statusLine;
    } const cases[] = {
        {"no key", "/api/thing", {}, "HTTP/1.1 401 Unauthorized"},
        {"wrong key",
         "/api/thing",
         {"-H", "X-Dialcraft-Key: " + std::string(64, '0')},
         "HTTP/1.1 401 Unauthorized"},
        {"short key",
         "/api/thing",
         {"-H", "X-Dialcraft-Key: " + key.substr(0, 10)},
         "HTTP/1.1 401 Unauthorized"},
        {"key", "/api/thing", {"-H", KeyHeader()}, "HTTP/1.1 200 OK"},
        {"localhost",
         "/api/thing",
         {"-H", KeyHeader(), "-H", "Host: LocalHost:" + std::to_string(port)},
         "HTTP/1.1 200 OK"},
        {"rebinding",
         "/api/thing",
         {"-H", KeyHeader(), "-H", "Host: attacker.example:" + std::to_string(port)},
         "HTTP/1.1 403 "},
        {"other port",
         "/api/thing",
         {"-H", KeyHeader(), "-H", "Host: 127.0.0.1:1"},
         "HTTP/1.1 403 "},
        {"foreign origin",
         "/api/thing",
         {"-H", KeyHeader(), "-H", "Origin: http://evil.example"},
         "HTTP/1.1 403 "},
        {"origin with path",
         "/api/thing",
         {"-H", KeyHeader(), "-H", "Origin: " + own + "/x"},
         "HTTP/1.1 403 "},
        {"null origin", "/api/thing", {"-H", KeyHeader(), "-H", "Origin: null"}, "HTTP/1.1 403 "},
        {"static page", "/loading.html", {}, "HTTP/1.1 200 OK"},
        {"static page, foreign origin",
         "/loading.html",
         {"-H", "Origin: http://evil.example"},
         "HTTP/1.1 403 "},
        {"huge body",
         "/api/thing",
         {"-H", KeyHeader(), "-H", "Content-Length: 1099511627776", "-X", "POST"},
         "HTTP/1.1 413 "},
    };
    for (const auto& c : cases) {
        const auto reply = Curl(c.path, c.options);
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")), c.statusLine) << c.name;
        EXPECT_EQ(reply.find("Access-Control-Allow-Origin"), std::string::npos) << c.name;
    }
    EXPECT_NE(Curl("/loading.html").find("<html>loading</html>"), std::string::npos);
}

TEST_F(WebServer, AllowedPagesMayReadRepliesAndPreflightsAreAnswered) {
    ReplyHandler handler(*server, 200, ContentType::Text, "ok");
    server->AddHandler(L"/api/thing", &handler);
    for (const std::string& origin :
         {"http://127.0.0.1:" + std::to_string(port), std::string("https://collab.example.com")}) {
        EXPECT_EQ(
            Curl("/api/thing", {"-H", KeyHeader(), "-H", "Origin: " + origin}),
            "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: " + origin +
                "\r\nVary: Origin\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok");
        const auto preflight =
            Curl("/api/thing", {"-X", "OPTIONS", "-H", "Origin: " + origin, "-H",
                                "Access-Control-Request-Method: POST", "-H",
                                "Access-Control-Request-Headers: x-dialcraft-key"});
        EXPECT_EQ(preflight.rfind("HTTP/1.1 204 \r\nAccess-Control-Allow-Origin: " + origin, 0), 0u)
            << preflight;
        EXPECT_NE(preflight.find("Access-Control-Allow-Headers: Content-Type, X-Dialcraft-Key"),
                  std::string::npos);
    }
    // Origins change while the server runs (an account signs in).
    server->SetAllowedOrigins({"https://widgets.example.org"});
    const auto widget =
        Curl("/api/thing", {"-H", KeyHeader(), "-H", "Origin: https://widgets.example.org"});
    EXPECT_EQ(widget.rfind("HTTP/1.1 200 OK", 0), 0u);
    const auto dropped =
        Curl("/api/thing", {"-H", KeyHeader(), "-H", "Origin: https://collab.example.com"});
    EXPECT_EQ(dropped.rfind("HTTP/1.1 403 ", 0), 0u);
}

TEST_F(WebServer, ATakenPortMovesToTheNextAndTheAnnouncementSaysSo) {
    const auto second = HttpServer::Create(Settings(port));
    EXPECT_EQ(second->Start(), port + 1);
    EXPECT_EQ(second->GetPort(), port + 1);
    EXPECT_EQ(second->Start(), port + 1);
    std::ifstream announcement(home.RuntimeDir() / "dialcraft" / "discovery" / "instance-2.json");
    const std::string text{std::istreambuf_iterator<char>(announcement), {}};
    EXPECT_NE(text.find("\"port\":" + std::to_string(port + 1)), std::string::npos) << text;

    auto settings = Settings(port);
    settings.tryNextPort = false;
    const auto third = HttpServer::Create(settings);
    EXPECT_EQ(third->Start(), 0);
    EXPECT_EQ(third->GetPort(), 0);
}

TEST_F(WebServer, WebSocketsAnswerPingsAndIgnoreWhatTheyCannotRead) {
    const auto lines = WsPeer(
        KeyQuery(), {"text:{\"event\":\"ping\",\"sequence\":7}", "recv", "text:not json",
                     "text:{\"event\":\"ping\"}", "text:{\"event\":\"initClient\"}", "ping:abc",
                     "recv", "text:{\"event\":\"ping\",\"sequence\":\"x\\u00e9\"}", "recv"});
    const std::vector<std::string> expected{
        R"(["text", "{\n    \"event\": \"pong\",\n    \"seq\": \"7\"\n}\n"])",
        R"(["pong", "abc"])",
        R"(["text", "{\n    \"event\": \"pong\",\n    \"seq\": \"x\u00e9\"\n}\n"])",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(WebServer, AFrameOverTheBoundClosesOnlyThatClient) {
    const auto bound = std::to_string(HttpServer::kMaxBodyBytes);
    const auto over = std::to_string(HttpServer::kMaxBodyBytes + 1);
    EXPECT_EQ(
        WsPeer(KeyQuery(), {"big:" + bound, "text:{\"event\":\"ping\",\"sequence\":3}", "recv"}),
        std::vector<std::string>{
            R"(["text", "{\n    \"event\": \"pong\",\n    \"seq\": \"3\"\n}\n"])"});
    EXPECT_EQ(WsPeer(KeyQuery(), {"big:" + over, "recv"}),
              std::vector<std::string>{R"(["closed"])"});
    EXPECT_TRUE(testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 0; }, 10s));
}

TEST_F(WebServer, WebSocketHandshakesNeedTheKeyAndAnAllowedOrigin) {
    const auto own = "http://localhost:" + std::to_string(port);
    struct Case {
        const char* name;
        std::string query;
        std::vector<std::string> args;
        std::string first;
    } const cases[] = {
        {"no key", "", {}, R"(["refused", 401])"},
        {"wrong key", "?key=" + std::string(64, 'a'), {}, R"(["refused", 401])"},
        {"foreign origin", KeyQuery(), {"--origin", "http://evil.example"}, R"(["refused", 403])"},
        {"own page",
         KeyQuery(),
         {"--origin", own, "text:{\"event\":\"ping\",\"sequence\":1}", "recv"},
         R"(["text", "{\n    \"event\": \"pong\",\n    \"seq\": \"1\"\n}\n"])"},
    };
    for (const auto& c : cases) {
        const auto lines = WsPeer(c.query, c.args);
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.front(), c.first) << c.name;
    }
}

TEST_F(WebServer, PushEventsPassTheFilterToEveryClient) {
    struct Case {
        std::unordered_set<std::string> filter;
        std::vector<std::string> received;
    } const cases[] = {
        {{}, {R"(["text", "search"])", R"(["none"])"}},
        {{"all"}, {R"(["text", "presence"])", R"(["text", "search"])"}},
        {{"presence"}, {R"(["text", "presence"])", R"(["none"])"}},
    };
    int round = 0;
    for (const auto& c : cases) {
        server->SetEventFilter(c.filter);
        EXPECT_EQ(server->GetEventFilter(), c.filter);
        std::vector<std::unique_ptr<testsupport::ChildProcess>> peers;
        const int first = 2 * round++;
        for (int i = 0; i < 2; ++i) peers.push_back(StartPeer(first + i, {"quiet:5", "quiet:1"}));
        ASSERT_TRUE(
            testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 2; }, 10s));
        NotificationChannelManager::Instance().Publish("presence", "presence");
        NotificationChannelManager::Instance().Publish("searchResult", "search");
        for (int i = 0; i < 2; ++i) EXPECT_EQ(PeerLines(*peers[i], first + i), c.received);
        ASSERT_TRUE(
            testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 0; }, 10s));
    }
}

TEST_F(WebServer, TheThirtyThirdSocketIsTurnedAwayAndTheOthersKeepWorking) {
    std::vector<std::unique_ptr<testsupport::ChildProcess>> peers;
    for (int i = 0; i < 32; ++i) peers.push_back(StartPeer(i, {"hold:30"}));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 32; }, 30s));
    EXPECT_EQ(WsPeer(KeyQuery(), {}), std::vector<std::string>{R"(["refused", 503])"});
    // Requests still find a free worker.
    EXPECT_EQ(Curl("/loading.html").rfind("HTTP/1.1 200 OK", 0), 0u);
    peers.front()->Terminate();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 31; }, 10s));
    EXPECT_EQ(WsPeer(KeyQuery(), {"text:{\"event\":\"ping\",\"sequence\":2}", "recv"}).size(), 1u);
}

// A client that stops reading is cut off once a write to it has stalled, however few events
// follow; the client that reads gets every event meanwhile and stays. The events stay within a
// client's queue bounds, so that no reader, however slow the machine makes it, can be taken for
// one that stalled.
TEST_F(WebServer, AReaderThatStallsIsCutOffWithoutHoldingUpTheOthers) {
    constexpr std::size_t kEvents = 32;
    const std::string big(64 * 1024, 'x');
    static_assert(kEvents < mdl::webserver::WebSocketClient::kMaxQueuedFrames);
    ASSERT_LT(kEvents * big.size(), mdl::webserver::WebSocketClient::kMaxQueuedBytes);
    server->SetEventFilter({"all"});
    auto stalled = StartPeer(0, {"--rcvbuf", "4096", "hold:30"});
    auto reader = StartPeer(1, std::vector<std::string>(kEvents + 1, "quiet:20"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 2; }, 10s));
    for (std::size_t i = 0; i < kEvents; ++i)
        NotificationChannelManager::Instance().Publish("presence", big);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 1; }, 15s))
        << "the stalled client was not cut off";
    NotificationChannelManager::Instance().Publish("presence", "last");
    const auto lines = PeerLines(*reader, 1);
    ASSERT_EQ(lines.size(), kEvents + 1);
    for (std::size_t i = 0; i < kEvents; ++i)
        EXPECT_EQ(lines[i], R"(["text", ")" + big + R"("])") << "event " << i;
    EXPECT_EQ(lines.back(), R"(["text", "last"])");
}

TEST_F(WebServer, StoppingMidRequestReleasesTheWaitingWorker) {
    ReplyHandler handler(*server, 200, ContentType::Text, "never");
    server->AddHandler(L"/api/slow", &handler);
    // The GUI thread is busy elsewhere: nothing runs the endpoint's work.
    auto reply = std::async(std::launch::async, [&] {
        return testsupport::RunCommand(
            {"curl", "-s", "-i", "--raw", "--max-time", "10", "-H", KeyHeader(), Url("/api/slow")});
    });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return handler.entered.load(); }, 10s));
    server->Stop();
    EXPECT_EQ(reply.get().output, "HTTP/1.1 503 \r\n\r\n");
    EXPECT_EQ(server->GetPort(), 0);
    EXPECT_FALSE(testsupport::RunCommand({"curl", "-s", "--max-time", "5", Url("/loading.html")})
                     .Succeeded());

    // A restart serves again, and its clients get each event once.
    port = server->Start();
    ASSERT_NE(port, 0);
    server->SetEventFilter({"all"});
    auto peer = StartPeer(0, {"quiet:5", "quiet:1"});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 1; }, 10s));
    NotificationChannelManager::Instance().Publish("presence", "once");
    EXPECT_EQ(PeerLines(*peer, 0),
              (std::vector<std::string>{R"(["text", "once"])", R"(["none"])"}));
}

}  // namespace
