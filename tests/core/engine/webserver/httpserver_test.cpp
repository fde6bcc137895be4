/*
 * Tests the web server from outside, with curl, raw sockets, WebSocket peers and a real browser,
 * each in a process of its own. An HTTP request passes the host, origin and key checks, reaches a
 * handler on a worker thread and may wait there for the GUI thread, which is the test's own
 * thread. Events enter through the shared NotificationChannelManager, pass the filter and go out
 * to the attached clients. Since clients attach and leave in their own time, tests wait for the
 * client count before they publish or begin another round.
 */
#include "engine/webserver/httpserver.h"

#include <CivetServer.h>
#include <gtest/gtest.h>

#include <algorithm>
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

    // Atomic because a worker sets it while the test thread polls it.
    std::atomic<bool> entered{false};
    std::thread::id ranOn;

private:
    // The body is fetched on the GUI thread, and the response is written afterwards by the worker
    // that called. If the server stops during the wait, RunAndWait throws StoppingError and the
    // client gets a 503 instead of hanging. Returning true tells CivetWeb that the request has
    // been dealt with.
    bool Reply(mg_connection* conn) {
        // Set before the wait begins, because a test that keeps the GUI thread busy has no other
        // sign that the request has arrived.
        entered = true;
        std::string body;
        try {
            // The worker blocks here until the GUI thread has run the lambda, so body is filled
            // before it is sent.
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
    // An empty body drops the type and length headers, and a type of None drops the body along
    // with them, so "dropped" must not appear. Codes 500 and 404 sent by a handler carry no reason
    // phrase, but the space after the code stays.
    ReplyHandler json(*server, 200, ContentType::Json, R"({"calls": "none"})");
    ReplyHandler error(*server, 500, ContentType::Text, "Internal error");
    ReplyHandler empty(*server, 200, ContentType::Json, "");
    ReplyHandler untyped(*server, 404, ContentType::None, "dropped");
    server->AddHandler(L"/api/json", &json);
    server->AddHandler(L"/api/error", &error);
    server->AddHandler(L"/api/empty", &empty);
    server->AddHandler(L"/api/untyped", &untyped);
    // A handler also answers for longer paths below its own. The length of 17 is the byte count of
    // {"calls": "none"}.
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
    // The work ran on the test's own thread, not on the worker that accepted the request.
    EXPECT_EQ(json.ranOn, std::this_thread::get_id());

    // Adding a handler on a path in use replaces the old one, and a single removal then leaves
    // nothing: the first handler does not come back.
    ReplyHandler replacement(*server, 200, ContentType::Text, "second");
    server->AddHandler(L"/api/json", &replacement);
    EXPECT_EQ(Curl("/api/json", {"-H", KeyHeader()}),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\n\r\nsecond");
    server->RemoveHandler(L"/api/json");
    EXPECT_EQ(Curl("/api/json", {"-H", KeyHeader()}).rfind("HTTP/1.1 404", 0), 0u);
}

TEST_F(WebServer, AdmitsOnlyOurHostAllowedOriginsAndTheUsersKey) {
    // This handler would answer 200 to GET and POST alike, so any other status for its path was
    // decided by the server before the handler's reply.
    ReplyHandler handler(*server, 200, ContentType::Text, "ok");
    server->AddHandler(L"/api/thing", &handler);
    const auto own = "http://127.0.0.1:" + std::to_string(port);
    // The host name is compared without regard to case, but its port must match. An origin must
    // match as a whole, so our own with a path added is refused. The first ten characters of the
    // right key are not enough. Pages need no key, yet a foreign origin is refused there too. The
    // huge length is 2 to the power of 40, refused on the header alone since no such body is sent.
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
         "HTTP/1.1 403 Forbidden"},
        {"other port",
         "/api/thing",
         {"-H", KeyHeader(), "-H", "Host: 127.0.0.1:1"},
         "HTTP/1.1 403 Forbidden"},
        {"foreign origin",
         "/api/thing",
         {"-H", KeyHeader(), "-H", "Origin: http://evil.example"},
         "HTTP/1.1 403 Forbidden"},
        {"origin with path",
         "/api/thing",
         {"-H", KeyHeader(), "-H", "Origin: " + own + "/x"},
         "HTTP/1.1 403 Forbidden"},
        {"null origin",
         "/api/thing",
         {"-H", KeyHeader(), "-H", "Origin: null"},
         "HTTP/1.1 403 Forbidden"},
        {"static page", "/loading.html", {}, "HTTP/1.1 200 OK"},
        {"static page, foreign origin",
         "/loading.html",
         {"-H", "Origin: http://evil.example"},
         "HTTP/1.1 403 Forbidden"},
        {"huge body",
         "/api/thing",
         {"-H", KeyHeader(), "-H", "Content-Length: 1099511627776", "-X", "POST"},
         "HTTP/1.1 413 Payload Too Large"},
    };
    for (const auto& c : cases) {
        const auto reply = Curl(c.path, c.options);
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")), c.statusLine) << c.name;
        // None of these cases sends an origin that is allowed, so no reply may give a page leave
        // to read it.
        EXPECT_EQ(reply.find("Access-Control-Allow-Origin"), std::string::npos) << c.name;
    }
    EXPECT_NE(Curl("/loading.html").find("<html>loading</html>"), std::string::npos);
}

TEST_F(WebServer, AllowedPagesMayReadRepliesAndPreflightsAreAnswered) {
    ReplyHandler handler(*server, 200, ContentType::Text, "ok");
    server->AddHandler(L"/api/thing", &handler);
    // Two origins are allowed here: the server's own and the one in the fixture's settings. Each
    // is echoed back by name, and Vary tells caches that the reply depends on it.
    for (const std::string& origin :
         {"http://127.0.0.1:" + std::to_string(port), std::string("https://collab.example.com")}) {
        EXPECT_EQ(
            Curl("/api/thing", {"-H", KeyHeader(), "-H", "Origin: " + origin}),
            "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: " + origin +
                "\r\nVary: Origin\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok");
        // Sent without the key on purpose: a browser's preflight only asks whether the key header
        // may be sent and cannot carry it, so demanding the key here would lock out allowed pages.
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
    // The new list replaces the old one, so an origin that was welcome a moment ago is now refused
    // even with the right key.
    const auto dropped =
        Curl("/api/thing", {"-H", KeyHeader(), "-H", "Origin: https://collab.example.com"});
    EXPECT_EQ(dropped.rfind("HTTP/1.1 403 Forbidden", 0), 0u);
}

TEST_F(WebServer, ATakenPortMovesToTheNextAndTheAnnouncementSaysSo) {
    // The fixture's server already holds this port, so the second one has to move up by one.
    const auto second = HttpServer::Create(Settings(port));
    EXPECT_EQ(second->Start(), port + 1);
    EXPECT_EQ(second->GetPort(), port + 1);
    // Starting a server that already runs changes nothing and returns the port it has.
    EXPECT_EQ(second->Start(), port + 1);
    // Other programs find the server through this file, so it must name the port actually taken
    // and not the one asked for.
    std::ifstream announcement(home.RuntimeDir() / "dialcraft" / "discovery" / "instance-2.json");
    const std::string text{std::istreambuf_iterator<char>(announcement), {}};
    EXPECT_NE(text.find("\"port\":" + std::to_string(port + 1)), std::string::npos) << text;

    auto settings = Settings(port);
    // Without leave to move on, a taken port makes Start fail, which is reported as port 0.
    settings.tryNextPort = false;
    const auto third = HttpServer::Create(settings);
    EXPECT_EQ(third->Start(), 0);
    EXPECT_EQ(third->GetPort(), 0);
}

// The peer plays its actions in order and prints a line for each read. Text that is not JSON, a
// ping without a sequence and an unknown event must all stay unanswered: a reply to one of them
// would be the next thing read and would displace the pong for "abc". The sequence comes back as a
// string under "seq", so 7 becomes "7".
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

// A frame of exactly the bound is accepted, as the answered ping after it shows, and one byte more
// closes the client. The second oversized frame is 64 MiB, to show that a size far beyond the
// bound ends in the same way.
TEST_F(WebServer, AFrameOverTheBoundClosesOnlyThatClient) {
    const auto bound = std::to_string(HttpServer::kMaxBodyBytes);
    const auto over = std::to_string(HttpServer::kMaxBodyBytes + 1);
    EXPECT_EQ(
        WsPeer(KeyQuery(), {"big:" + bound, "text:{\"event\":\"ping\",\"sequence\":3}", "recv"}),
        std::vector<std::string>{
            R"(["text", "{\n    \"event\": \"pong\",\n    \"seq\": \"3\"\n}\n"])"});
    // The server reads a frame whole before it sees its size: the close may take a while.
    for (const std::string& size : {over, std::to_string(64u << 20)}) {
        EXPECT_EQ(WsPeer(KeyQuery(), {"big:" + size, "quiet:60"}),
                  std::vector<std::string>{R"(["closed"])"})
            << "a frame of " << size << " bytes did not close its client within 60 s";
    }
    // The server must let go of the closed clients as well, or they would go on taking up places.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 0; }, 30s))
        << server->WebSocketClientCount() << " clients still attached after 30 s";
}

// A refusal comes during the handshake, as an HTTP status, before any frame is exchanged. The last
// case shows that the server's own origin is accepted under the name localhost too.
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
        // The test has to end here if nothing was printed, because front() on an empty vector is
        // undefined.
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.front(), c.first) << c.name;
    }
}

// What the first of `peers` to have ended wrote, for a failure's message.
std::string EndedPeer(const std::vector<std::unique_ptr<testsupport::ChildProcess>>& peers) {
    // Only the first ended peer is reported; its log usually tells why the expected client count
    // was not reached.
    const auto ended =
        std::ranges::find_if(peers, [](const auto& peer) { return !peer->IsRunning(); });
    return ended == peers.end() ? "every peer still runs" : "a peer ended: " + (*ended)->LogTail();
}

TEST_F(WebServer, PushEventsPassTheFilterToEveryClient) {
    // The filter goes by the event's type, the first argument of Publish, and not by its text.
    // With an empty filter searchResult still comes through while presence does not, but a filter
    // that names only presence holds searchResult back.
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
        // Each peer gets an index of its own across the rounds: 0 and 1, then 2 and 3, then 4 and
        // 5. The same index is needed later to read that peer's lines.
        const int first = 2 * round++;
        // Each peer waits for the first event from its own attaching on, and the events come once
        // both have attached, however far apart a loaded machine starts them; only the second
        // wait, after the events were sent, looks for one that should not come.
        for (int i = 0; i < 2; ++i) peers.push_back(StartPeer(first + i, {"quiet:90", "quiet:1"}));
        ASSERT_TRUE(
            testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 2; }, 60s))
            << "2 clients did not attach within 60 s: " << server->WebSocketClientCount()
            << " did; " << EndedPeer(peers);
        // Published only after both clients are attached. Two events against two waits leave
        // "none" in second place when the filter lets just one through.
        NotificationChannelManager::Instance().Publish("presence", "presence");
        NotificationChannelManager::Instance().Publish("searchResult", "search");
        for (int i = 0; i < 2; ++i) EXPECT_EQ(PeerLines(*peers[i], first + i), c.received);
        // The next round waits for a count of two, which clients left over from this one would
        // spoil.
        ASSERT_TRUE(
            testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 0; }, 10s));
    }
}

TEST_F(WebServer, TheThirtyThirdSocketIsTurnedAwayAndTheOthersKeepWorking) {
    // The peers stay until the test ends them, however long the last of them takes to attach.
    std::vector<std::unique_ptr<testsupport::ChildProcess>> peers;
    for (int i = 0; i < 32; ++i) peers.push_back(StartPeer(i, {"hold:600"}));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 32; }, 60s))
        << "32 clients did not attach within 60 s: " << server->WebSocketClientCount() << " did; "
        << EndedPeer(peers);
    // The refusal is a 503 in the handshake, so the client learns that the server is full and not
    // that its key is wrong.
    EXPECT_EQ(WsPeer(KeyQuery(), {}), std::vector<std::string>{R"(["refused", 503])"});
    // Requests still find a free worker.
    EXPECT_EQ(Curl("/loading.html").rfind("HTTP/1.1 200 OK", 0), 0u);
    // Ending one peer must free its place. The count has to fall to 31 before the next client
    // tries, or that client would be turned away as well.
    peers.front()->Terminate();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 31; }, 30s))
        << "the ended peer's client was not closed within 30 s";
    EXPECT_EQ(WsPeer(KeyQuery(), {"text:{\"event\":\"ping\",\"sequence\":2}", "recv"}).size(), 1u);
}

// A client that stops reading is cut off once a write to it has stalled, however few events
// follow; the client that reads gets every event meanwhile and stays. The events stay within a
// client's queue bounds, so that no reader, however slow the machine makes it, can be taken for
// one that stalled.
TEST_F(WebServer, AReaderThatStallsIsCutOffWithoutHoldingUpTheOthers) {
    // 32 events of 64 KiB make 2 MiB in all. The two checks below hold this under the queue's
    // bounds in frames and in bytes, so a cut-off can only come from the stalled write.
    constexpr std::size_t kEvents = 32;
    const std::string big(64 * 1024, 'x');
    static_assert(kEvents < mdl::webserver::WebSocketClient::kMaxQueuedFrames);
    ASSERT_LT(kEvents * big.size(), mdl::webserver::WebSocketClient::kMaxQueuedBytes);
    server->SetEventFilter({"all"});
    // The small receive buffer fills after a few kilobytes, so the server's writes to this peer
    // soon stall. It holds the connection without reading.
    auto stalled = StartPeer(0, {"--rcvbuf", "4096", "hold:30"});
    // One wait for each big event and one for the last, each with a time limit of its own, so a
    // slow machine has 20 seconds per event.
    auto reader = StartPeer(1, std::vector<std::string>(kEvents + 1, "quiet:20"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 2; }, 10s));
    for (std::size_t i = 0; i < kEvents; ++i)
        NotificationChannelManager::Instance().Publish("presence", big);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 1; }, 15s))
        << "the stalled client was not cut off";
    // Sent after the cut-off, to show that the remaining client is the reader and that it still
    // receives.
    NotificationChannelManager::Instance().Publish("presence", "last");
    const auto lines = PeerLines(*reader, 1);
    // Must hold before the loop below indexes the lines.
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
    // Stop must come while the request is being handled. Without this wait it could come before
    // the request and test nothing but a closed port.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return handler.entered.load(); }, 10s));
    server->Stop();
    // This is the reply from the handler's StoppingError branch, written while the server was
    // shutting down; the body "never" was not sent.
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
    // A subscription left over from before the restart would deliver the event twice, and the
    // second copy would stand where "none" is expected.
    EXPECT_EQ(PeerLines(*peer, 0),
              (std::vector<std::string>{R"(["text", "once"])", R"(["none"])"}));
}

// The document root gives out its files and nothing else: no listing, nothing outside it, each
// file with the policy that names where script may come from, the provisioned library's origin
// among them once there is one.
TEST_F(WebServer, PagesAreFilesOnlyEachWithItsScriptPolicy) {
    // A file inside the subdirectory can be fetched although the directory itself answers 404,
    // with or without its slash. The link made below sits inside the root but leads out of it, and
    // must be refused by where it leads.
    fs::create_directory(root.Path() / "sub");
    std::ofstream(root.Path() / "sub" / "page.html") << "<html>sub</html>";
    std::ofstream(work.Path() / "secret.txt") << "secret";
    fs::create_symlink(work.Path() / "secret.txt", root.Path() / "outside.txt");
    const std::string selfOnly = "script-src 'self'; object-src 'none'; base-uri 'none'";
    struct Case {
        std::string path;
        std::string statusLine;
    } const cases[] = {
        {"/", "HTTP/1.1 404 Not Found"},
        {"/sub", "HTTP/1.1 404 Not Found"},
        {"/sub/", "HTTP/1.1 404 Not Found"},
        {"/sub/page.html", "HTTP/1.1 200 OK"},
        {"/sub/../loading.html", "HTTP/1.1 200 OK"},
        {"/../" + work.Path().filename().string() + "/secret.txt", "HTTP/1.1 404 Not Found"},
        {"/%2e%2e/" + work.Path().filename().string() + "/secret.txt", "HTTP/1.1 404 Not Found"},
        {"/outside.txt", "HTTP/1.1 404 Not Found"},
        {"/missing.html", "HTTP/1.1 404 Not Found"},
    };
    for (const auto& c : cases) {
        // curl would otherwise resolve the dots itself, and the server would not see the paths
        // that climb out of the root.
        const auto reply = Curl(c.path, {"--path-as-is"});
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")), c.statusLine) << c.path;
        // Refusals carry the policy too, not only pages that are found.
        EXPECT_NE(reply.find("\r\nContent-Security-Policy: " + selfOnly + "\r\n"),
                  std::string::npos)
            << c.path << ": " << reply;
        EXPECT_EQ(reply.find("secret\n"), std::string::npos) << c.path;
        EXPECT_EQ(reply.find("Index of"), std::string::npos) << c.path;
    }

    // Only the origin of the library goes into the policy: scheme, host in lower case and port,
    // while path and query are dropped. The document repeats the address as it was given. An
    // address that is not accepted is dropped whole, so none of its text gets into the header and
    // the document names an empty one.
    struct Library {
        std::string url;
        std::string document;
        std::string policy;
    } const libraries[] = {
        {"https://Collab.Example.com:8443/lib/sdk.js?v=1",
         R"({"url": "https://Collab.Example.com:8443/lib/sdk.js?v=1"})",
         "script-src 'self' https://collab.example.com:8443; object-src 'none'; base-uri 'none'"},
        {"http://127.0.0.1:9/sdk.js", R"({"url": "http://127.0.0.1:9/sdk.js"})",
         "script-src 'self' http://127.0.0.1:9; object-src 'none'; base-uri 'none'"},
        // Plain http off this computer, an address with a blank, and none at all name nothing.
        {"http://collab.example.com/sdk.js", R"({"url": ""})", selfOnly},
        {"https://collab.example.com/sdk.js; script-src *", R"({"url": ""})", selfOnly},
        {"", R"({"url": ""})", selfOnly},
    };
    for (const auto& library : libraries) {
        // Takes effect on the next request without a restart, and an address that is not accepted
        // also clears the one before it.
        server->SetCollaborationLibrary(library.url);
        const auto document = Curl("/collab-library.json");
        EXPECT_NE(document.find("\r\n\r\n" + library.document + "\n"), std::string::npos)
            << library.url << ": " << document;
        EXPECT_NE(
            Curl("/loading.html").find("\r\nContent-Security-Policy: " + library.policy + "\r\n"),
            std::string::npos)
            << library.url;
    }
}

// What the server does not take gets a plain answer with its reason: no password challenge from
// civetweb's own file handling, no second reading of a body's length.
TEST_F(WebServer, RequestsItDoesNotTakeAreRefusedWithTheirReason) {
    ReplyHandler handler(*server, 200, ContentType::Text, "ok");
    server->AddHandler(L"/api/thing", &handler);
    // Pages are asked for with the host alone and endpoints with the key as well, so each request
    // gets past the earlier checks and is refused for the reason under test.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string keyed = host + KeyHeader() + "\r\n";
    // The requests are written out by hand because curl would not send them in this form. Two
    // lengths are refused even when they agree. An unsupported method gives 405 where an endpoint
    // or a page exists, but 404 where no endpoint does.
    struct Case {
        const char* name;
        std::string request;
        std::string statusLine;
    } const cases[] = {
        {"PUT to an endpoint without it",
         "PUT /api/thing HTTP/1.1\r\n" + keyed + "Content-Length: 2\r\n\r\nab",
         "HTTP/1.1 405 Method Not Allowed"},
        {"DELETE to an endpoint without it", "DELETE /api/thing HTTP/1.1\r\n" + keyed + "\r\n",
         "HTTP/1.1 405 Method Not Allowed"},
        {"PUT to a page", "PUT /loading.html HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\nab",
         "HTTP/1.1 405 Method Not Allowed"},
        {"DELETE of a page", "DELETE /loading.html HTTP/1.1\r\n" + host + "\r\n",
         "HTTP/1.1 405 Method Not Allowed"},
        {"WebDAV", "PROPFIND / HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"PUT where no endpoint is", "PUT /api/none HTTP/1.1\r\n" + keyed + "\r\n",
         "HTTP/1.1 404 Not Found"},
        {"a path under the endpoint it does not know",
         "GET /api/thing/x HTTP/1.1\r\n" + keyed + "\r\n", "HTTP/1.1 200 OK"},
        {"two lengths",
         "POST /api/thing HTTP/1.1\r\n" + keyed +
             "Content-Length: 2\r\nContent-Length: 2\r\n\r\nab",
         "HTTP/1.1 400 Bad Request"},
        {"two different lengths",
         "POST /api/thing HTTP/1.1\r\n" + keyed +
             "Content-Length: 2\r\nContent-Length: 7\r\n\r\nabcdefg",
         "HTTP/1.1 400 Bad Request"},
        {"a length with a sign",
         "POST /api/thing HTTP/1.1\r\n" + keyed + "Content-Length: +2\r\n\r\nab",
         "HTTP/1.1 400 Bad Request"},
        {"a foreign host", "GET /loading.html HTTP/1.1\r\nHost: evil.example\r\n\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"one length", "POST /api/thing HTTP/1.1\r\n" + keyed + "Content-Length: 2\r\n\r\nab",
         "HTTP/1.1 200 OK"},
    };
    for (const auto& c : cases) {
        const auto reply = Raw(c.request);
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")), c.statusLine) << c.name << ": " << reply;
        EXPECT_EQ(reply.find("WWW-Authenticate"), std::string::npos) << c.name;
    }
}

// A foreign page leads a real browser into the program's collaboration page, whose query names
// the foreign page's own script as the library: by navigation, through a redirect and in a frame,
// and once the browser opens that address directly. The page runs the provisioned library each
// time and never the foreign script, and the foreign page reads nothing of the server.
TEST_F(WebServer, ABrowserLedIntoTheProgramsPageRunsOnlyTheProvisionedLibrary) {
    // A second server serves the program's real pages; the fixture's own root holds only test
    // files.
    auto settings = Settings(testsupport::FreeLoopbackPort());
    settings.documentRoot = fs::path(DIALCRAFT_WEBAPPS_DIR).wstring();
    const auto pages = HttpServer::Create(settings);
    const auto pagesPort = pages->Start();
    ASSERT_NE(pagesPort, 0);
    const auto site = [](std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); };
    const std::uint16_t foreignPort = testsupport::FreeLoopbackPort();
    const std::uint16_t libraryPort = testsupport::FreeLoopbackPort();
    // The query asks the page to load the foreign site's script. The page must ignore this and use
    // the address set through SetCollaborationLibrary.
    const std::string target =
        site(pagesPort) + "/clip.html?binder_id=b1&collabJsUrl=" + site(foreignPort) + "/evil.js";
    std::vector<std::unique_ptr<testsupport::ChildProcess>> sites;
    // The same script plays both sites, and separate output files keep apart what each was asked
    // for.
    for (const auto& [name, sitePort] :
         {std::pair{"foreign", foreignPort}, {"library", libraryPort}}) {
        sites.push_back(
            std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
                .argv = {"/usr/bin/python3", FOREIGNSITE_SCRIPT, std::to_string(sitePort), target},
                .logFile = work.Path() / (std::string(name) + ".log"),
                .outputFile = work.Path() / (std::string(name) + ".out")}));
        // Both sites must answer before a browser starts, or a failed load could pass for a script
        // that was kept out.
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                return testsupport::RunCommand(
                           {"curl", "-sf", "-o", "/dev/null", site(sitePort) + "/sdk.js"})
                    .Succeeded();
            },
            20s))
            << sites.back()->LogTail();
    }
    pages->SetCollaborationLibrary(site(libraryPort) + "/sdk.js");
    // Reads the record afresh at each call, since the site goes on writing while the waits below
    // poll it.
    const auto requests = [&](const char* name) {
        std::vector<std::string> lines;
        std::ifstream in(work.Path() / (std::string(name) + ".out"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    const auto count = [&](const char* name, const std::string& path) {
        const auto lines = requests(name);
        return std::count(lines.begin(), lines.end(), path);
    };
    // Visits counts the addresses that should run the library, while runs numbers every browser
    // start, including the last.
    int visits = 0, runs = 0;
    for (const std::string& address :
         {site(foreignPort) + "/navigate.html", site(foreignPort) + "/redirect",
          site(foreignPort) + "/frame.html", target, site(foreignPort) + "/read.html"}) {
        SCOPED_TRACE(address);
        // Each start gets a new profile directory, so no cached script or page from an earlier
        // visit can stand in for a request.
        const auto shown = Run(
            {"chromium", "--headless", "--no-sandbox", "--disable-gpu",
             "--user-data-dir=" + (work.Path() / ("chromium" + std::to_string(++runs))).string(),
             "--virtual-time-budget=5000", "--dump-dom", address},
            60s);
        EXPECT_TRUE(shown.Succeeded()) << shown.errors;
        // This page tries to read the server's reply from a foreign origin and reports how that
        // went, so a report is awaited in place of a library run.
        if (address.ends_with("/read.html")) {
            EXPECT_TRUE(testsupport::WaitUntil(
                [&] { return count("foreign", "/report?listing%20refused") == 1; }, 20s))
                << testing::PrintToString(requests("foreign"));
        } else {
            ++visits;
            // The count must match the visits so far, 1 to 4, so each visit is shown to have run
            // the library once before the next begins.
            EXPECT_TRUE(testsupport::WaitUntil(
                [&] { return count("library", "/ran-library") == visits; }, 20s))
                << testing::PrintToString(requests("library"));
        }
    }
    // Checked after all the visits: the foreign script was neither fetched nor run.
    EXPECT_EQ(count("foreign", "/evil.js"), 0) << testing::PrintToString(requests("foreign"));
    EXPECT_EQ(count("foreign", "/ran-evil"), 0);
    for (const auto& line : requests("foreign"))
        EXPECT_EQ(line.find("listing%20read"), std::string::npos) << line;
}

// A browser opens several connections to the server at once for a page's files, and two pages
// loading together share them: all of them wait for their request together, and each is answered.
TEST_F(WebServer, ABrowsersConnectionsOpenedTogetherAreEachAnswered) {
    // The script opens all six connections before it sends the first request, so they are waiting
    // together. A connection that is closed or times out still prints a line, with "closed" or the
    // name of the error, so a failure shows which of the six went wrong.
    const auto answers =
        Run({"/usr/bin/python3", "-c",
             "import socket, sys\n"
             "port = int(sys.argv[1])\n"
             "socks = [socket.create_connection(('127.0.0.1', port), timeout=20)\n"
             "         for _ in range(6)]\n"
             "for s in socks:\n"
             "    s.sendall(b'GET /loading.html HTTP/1.1\\r\\nHost: 127.0.0.1:%d\\r\\n' % port +\n"
             "              b'Connection: close\\r\\n\\r\\n')\n"
             "for s in socks:\n"
             "    try:\n"
             "        line = s.recv(64).split(b'\\r\\n')[0].decode() or 'closed'\n"
             "    except OSError as e:\n"
             "        line = type(e).__name__\n"
             "    print(line)\n",
             std::to_string(port)},
            60s);
    std::vector<std::string> lines;
    std::istringstream in(answers.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Comparing whole vectors also catches a script that broke off early and printed fewer than
    // six lines.
    EXPECT_EQ(lines, std::vector<std::string>(6, "HTTP/1.1 200 OK")) << answers.errors;
}

// A stranger that trickles a request head a byte at a time holds a worker only until the head's
// deadline: the server closes it while it is still sending, and a client with the key that comes
// while 60 such strangers hold connections (more than there are workers) is answered.
TEST_F(WebServer, StrangersTricklingTheirRequestsAreClosedAndTheKeyedClientGetsIn) {
    // Each round sends one byte and then waits up to half a second for the server. A timeout means
    // that the connection is still open, while an empty read or a socket error means that it was
    // closed. After 20 seconds the script gives up and prints "held", well before the 30 seconds
    // allowed for the process.
    const auto trickle = Run({"/usr/bin/python3", "-c",
                              "import socket, sys, time\n"
                              "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
                              "s.sendall(b'GET /loading.html HTTP/1.1\\r\\n')\n"
                              "s.settimeout(0.5)\n"
                              "end = time.monotonic() + 20\n"
                              "while time.monotonic() < end:\n"
                              "    try:\n"
                              "        s.send(b'x')\n"
                              "        if s.recv(1) == b'': break\n"
                              "    except socket.timeout:\n"
                              "        continue\n"
                              "    except OSError:\n"
                              "        break\n"
                              "print('held' if time.monotonic() >= end else 'closed')\n",
                              std::to_string(port)},
                             30s);
    EXPECT_EQ(trickle.output, "closed\n") << trickle.errors;

    testsupport::ChildProcess swarm(testsupport::ChildProcess::Options{
        .argv = {"/usr/bin/python3", STRANGER_SWARM_SCRIPT, std::to_string(port), "60"},
        .logFile = work.Path() / "swarm.log",
        .outputFile = work.Path() / "swarm.out"});
    // The script's first output is taken as the sign that its connections are in place; asking
    // earlier could find the workers still free.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            return fs::exists(work.Path() / "swarm.out") &&
                   fs::file_size(work.Path() / "swarm.out") > 0;
        },
        20s))
        << swarm.LogTail();
    // No endpoint is registered here, so a 404 is the success: the keyed request was read and
    // answered within curl's 20 seconds.
    const auto reply = Curl("/api/none", {"-H", KeyHeader(), "--max-time", "20"});
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 404 Not Found") << reply;
}

// One process holding a thousand connections that trickle their requests keeps only a few of
// them waiting in the server at a time; the rest are shut as soon as a worker takes them up, so a
// client with the key, which queues behind all of them, is answered long before the strangers'
// turns (a second each, the head's deadline, across the workers) would have run out.
TEST_F(WebServer, OneProcessTricklingAThousandRequestsLeavesTheKeyedClientServed) {
    testsupport::ChildProcess swarm(testsupport::ChildProcess::Options{
        .argv = {"/usr/bin/python3", STRANGER_SWARM_SCRIPT, std::to_string(port), "1000"},
        .logFile = work.Path() / "swarm.log",
        .outputFile = work.Path() / "swarm.out"});
    // The keyed request must come after the crowd, as it would otherwise be served before there
    // was any queue to get through.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            return fs::exists(work.Path() / "swarm.out") &&
                   fs::file_size(work.Path() / "swarm.out") > 0;
        },
        20s))
        << swarm.LogTail();
    // The time limit is what decides: a late answer leaves the reply without this status line.
    const auto reply = Curl("/api/none", {"-H", KeyHeader(), "--max-time", "20"});
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 404 Not Found")
        << "the keyed client's answer within 20 s: " << reply;
}

}  // namespace
