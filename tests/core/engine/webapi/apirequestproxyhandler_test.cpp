/*
 * Posts requests to the proxy endpoint through a real web server, with the lab server as their
 * target. A good post gets two answers: at once an HTTP reply with an id, and later a pushed
 * httpResponse event that carries the same id and the target's answer. Post sends the keyed call,
 * while IdReply and ErrorReply rebuild whole expected replies, so status line, headers and
 * indentation are compared exactly. The lab's journal then shows what really went out. A WebSocket
 * peer must be attached before a post if its event is to be seen.
 */
#include "engine/webapi/apirequestproxyhandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/engine/webserver/webserverfixture.h"
#include "engine/http/certstore.h"
#include "engine/http/httpmanager.h"
#include "engine/http/serverorigin.h"
#include "engine/webserver/notificationchannelmanager.h"
#include "support/labserverprocess.h"
#include "support/memorysettingsmanager.h"
#include "support/waituntil.h"

using mdl::notifchannel::NotificationChannelManager;
using namespace std::chrono_literals;

namespace {

// The endpoint against the lab: only the lab's https origin is the server's.
class ProxyEndpoint : public testsupport::WebServerFixture {
protected:
    testsupport::LabServerProcess lab;
    testsupport::TempDir certDir;
    // Members are built in the order they are declared: the certificate store needs certDir and
    // the lab's CA file, and the HTTP manager below takes the store's address. Moving one of them
    // up would use an object that does not exist yet.
    mdl::CertStore certs{(certDir.Path() / "certs").wstring(), true, lab.CaFile().wstring()};
    std::shared_ptr<mdl::HttpManager> http =
        std::make_shared<mdl::HttpManager>(&certs, "dialcraft-test/1.0");
    testsupport::MemorySettingsManager settings;
    std::unique_ptr<sdk::rest::ApiRequestProxyHandler> handler;

    // The base fixture is set up first because the handler and AddHandler both use its server. The
    // lab's address is seeded before any request is posted, since the origin check compares
    // against it.
    void SetUp() override {
        WebServerFixture::SetUp();
        settings.Seed(L"/server/address", lab.BaseUrlW());
        // The origin check is a callback that looks in the settings at each call, so it sees an
        // address seeded or changed later. It captures this fixture, so the handler must not be
        // used after the fixture has gone.
        handler = std::make_unique<sdk::rest::ApiRequestProxyHandler>(
            server, http,
            [this](const std::wstring& url) { return mdl::IsServerOrigin(settings, url); },
            NotificationChannelManager::Instance());
        server->AddHandler(L"/api/httpproxy/request", handler.get());
    }

    // Puts the key header and the method ahead of the caller's options. An empty document adds no
    // --data-binary, so the request then has no body at all, which is what the "no body" case
    // needs. curl would take a document starting with @ as the name of a file to send.
    std::string Post(const std::string& document, std::vector<std::string> options = {}) {
        options.insert(options.begin(), {"-H", KeyHeader(), "-X", "POST"});
        if (!document.empty()) {
            options.push_back("--data-binary");
            options.push_back(document);
        }
        return Curl("/api/httpproxy/request", options);
    }

    // The reply's "requestId", or -1.
    static long IdOf(const std::string& reply) {
        const std::string marker = "\"requestId\": \"";
        const auto at = reply.find(marker);
        // stol stops at the first character that is no digit, so from 12"\n} it reads 12. It
        // throws if no digit follows the marker.
        return at == std::string::npos ? -1 : std::stol(reply.substr(at + marker.size()));
    }

    static std::string IdReply(long id) {
        return JsonReply("{\n    \"requestId\": \"" + std::to_string(id) + "\"\n}\n");
    }

    // The status is passed with its trailing space where the server gives no reason phrase: "503 "
    // becomes the line "HTTP/1.1 503 " before the line break. The length is counted from the body,
    // so an error text can change without a second edit.
    static std::string ErrorReply(const std::string& status, const std::string& error) {
        const auto body = "{\n    \"error\": \"" + error + "\"\n}\n";
        return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }
};

TEST_F(ProxyEndpoint, SendsTheRequestAndPushesTheAnswerWithItsId) {
    server->SetEventFilter({"httpResponse"});
    // Two reads take the two answers, then one quiet second must bring nothing: a third event
    // would show up in place of "none".
    auto peer = StartPeer(0, {"recv", "recv", "quiet:1"});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 1; }, 10s));
    const auto first =
        Post(R"({"url": ")" + lab.BaseUrl() +
             R"(/test/echo", "method": "PUT", "body": "caf\u00e9", )"
             R"("contentType": "text/plain; charset=utf-8", "accepts": "text/plain"})");
    const long id = IdOf(first);
    ASSERT_GT(id, 0) << first;
    EXPECT_EQ(first, IdReply(id));
    EXPECT_EQ(Post(R"({"url": ")" + lab.BaseUrl() + R"(/test/status/404", "method": "GET"})"),
              IdReply(id + 1));
    const auto lines = PeerLines(*peer, 0);
    ASSERT_EQ(lines.size(), 3u);
    // The peer prints each frame as a JSON string, so quotes and line breaks inside the frame
    // appear with a backslash. The search ends after curlCode, which leaves the echo's own
    // contents uncompared.
    EXPECT_NE(lines[0].find(R"(\"requestId\": \")" + std::to_string(id) +
                            R"(\",\n    \"responseCode\": \"200\",\n    \"curlCode\": \"0\")"),
              std::string::npos)
        << lines[0];
    // A 404 from the target is still a completed transfer: responseCode carries 404 while curlCode
    // stays 0, and the body is passed on.
    EXPECT_EQ(
        lines[1],
        R"(["text", "{\n    \"eventType\": \"httpResponse\",\n    \"requestId\": \")" +
            std::to_string(id + 1) +
            R"(\",\n    \"responseCode\": \"404\",\n    \"curlCode\": \"0\",\n    \"contents\": \"status 404\\n\"\n}\n"])");
    EXPECT_EQ(lines[2], R"(["none"])");
    const auto journal = lab.JournalEntries();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].method, "PUT");
    EXPECT_EQ(journal[0].body, "caf\xc3\xa9");
    EXPECT_EQ(journal[0].headers.at("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(journal[0].headers.at("accept"), "text/plain");
    EXPECT_EQ(journal[1].path, "/test/status/404");
}

TEST_F(ProxyEndpoint, RefusesBadDocumentsAndForeignAddressesWithoutTakingAnId) {
    const auto bad =
        ErrorReply("400 Bad Request", "Couldnt parse JSON obj or missing required params");
    const auto echo = lab.BaseUrl() + "/test/echo";
    // The look-alike address starts with the lab's whole base URL, so a mere prefix comparison
    // would let it through. The smuggling case is valid JSON whose accepts value holds a line
    // break only once it is decoded, so the decoded value has to be checked.
    struct Case {
        const char* name;
        std::string document;
        std::string reply;
    } const cases[] = {
        {"no body", "", ErrorReply("503 ", "Missing JSON obj")},
        {"not JSON", "url=x", bad},
        {"cut JSON", R"({"url": ")" + echo, bad},
        {"no method", R"({"url": ")" + echo + R"("})", bad},
        {"no url", R"({"method": "GET"})", bad},
        {"lower-case method", R"({"url": ")" + echo + R"(", "method": "get"})", bad},
        {"other method", R"({"url": ")" + echo + R"(", "method": "PATCH"})", bad},
        {"header smuggling",
         R"({"url": ")" + echo + R"(", "method": "GET", "accepts": "a\r\nX-Evil: 1"})", bad},
        {"plain http to the lab",
         R"({"url": ")" + lab.PlainBaseUrl() + R"(/test/echo", "method": "GET"})",
         ErrorReply("403 ", "url not allowed")},
        {"another host", R"({"url": "https://169.254.169.254/latest", "method": "GET"})",
         ErrorReply("403 ", "url not allowed")},
        {"look-alike host",
         R"({"url": ")" + lab.BaseUrl() + R"(.evil.example/x", "method": "GET"})",
         ErrorReply("403 ", "url not allowed")},
    };
    for (const auto& c : cases) EXPECT_EQ(Post(c.document), c.reply) << c.name;
    // Nothing was sent, and the next good request still gets the next id in turn.
    const auto before = Post(R"({"url": ")" + echo + R"(", "method": "GET"})");
    const auto after = Post(R"({"url": ")" + echo + R"(", "method": "GET"})");
    EXPECT_EQ(IdOf(after), IdOf(before) + 1);
    // The queue sends the next request once the GUI loop has taken the previous answer.
    EXPECT_TRUE(loop.RunUntil([&] { return lab.JournalEntries().size() == 2; }, 10s));
}

TEST_F(ProxyEndpoint, OnlyPostIsAnsweredAndAGoneServerIsSaidSo) {
    // rfind with position 0 can match only at the start, so a result of 0 means that the reply
    // begins with this text.
    EXPECT_EQ(Curl("/api/httpproxy/request", {"-H", KeyHeader()}).rfind("HTTP/1.1 404", 0), 0u);
    // A handler that outlived its server writes its answer itself.
    sdk::rest::ApiRequestProxyHandler orphan(
        std::shared_ptr<mdl::webserver::IHttpServer>(), http,
        [](const std::wstring&) { return true; }, NotificationChannelManager::Instance());
    // Registering on a path already in use replaces the fixture's handler. The orphan's origin
    // check accepts everything, so "x" passes it and the missing server is what gets reported.
    server->AddHandler(L"/api/httpproxy/request", &orphan);
    EXPECT_EQ(Post(R"({"url": "x", "method": "GET"})"),
              ErrorReply("503 ", "internal error, http server not set"));
}

}  // namespace
