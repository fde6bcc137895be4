// What local pages get from a headless engine's local web API on real events: alice signed in to
// the lab with her sound settings on a private PulseAudio server. A mute set with pactl, the
// answer of a server request made through the API and the queue statistics SIPp sends as the
// call-centre server arrive as pushed events; pages of the server's origin get in, others not.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/media/audiomanager.h"
#include "headlessphone.h"
#include "localapipage.h"
#include "platform/linux/glibeventloop.h"
#include "support/freeport.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/memorysettingsmanager.h"
#include "support/pulseaudioserver.h"
#include "support/sippserver.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;

// The line the WebSocket peer prints for a pushed document (a JSON array, as python writes it).
std::string Frame(const std::string& document) {
    std::string quoted;
    for (const char c : document) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return R"(["text", ")" + quoted + "\"]";
}

// The microphone's pushed state.
std::string MicState(const char* muted) {
    return Frame(std::string("{\n    \"eventType\": \"micStateChanged\",\n    \"micIsMute\": \"") +
                 muted + "\"\n}\n");
}

class LocalApiLabTest : public ::testing::Test {
protected:
    void SetUp() override {
        audio = std::make_unique<mdl::AudioManager>(store);
        alice = std::make_unique<e2e::HeadlessPhone>(
            loop, lab, registrar,
            e2e::HeadlessPhone::Options{
                .soundSettings = audio.get(),
                .localApiPort = page.Port(),
                .localApiKeyFolder = page.KeyFolder(),
                .localApiEvents = L"micStateChanged httpResponse queueEvent"});
    }

    void SignIn() {
        std::string why;
        ASSERT_TRUE(alice->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
    }

    void TearDown() override {
        alice.reset();
        audio.reset();
    }

    orlisk::GlibEventLoop loop;
    testsupport::PulseAudioServer pulse;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    std::shared_ptr<testsupport::MemorySettingsManager> store =
        std::make_shared<testsupport::MemorySettingsManager>();
    std::unique_ptr<mdl::AudioManager> audio;
    e2e::LocalApiPage page;
    std::unique_ptr<e2e::HeadlessPhone> alice;
};

TEST_F(LocalApiLabTest, AMicrophoneMutedOnTheSoundServerIsPushedAndRead) {
    SignIn();
    page.Connect({"ping:ready", "recv", "quiet:20", "quiet:20", "quiet:1"});
    ASSERT_TRUE(page.AwaitLines(*alice, 1, 20s)) << page.LogTail();
    testsupport::Pactl(std::string("set-source-mute ") + testsupport::PulseAudioServer::kSource +
                       " 1");
    ASSERT_TRUE(alice->Await([&] { return audio->GetMicMute(); }, 20s));
    // The private server's devices: its null source (the lowest input) and its one sink.
    EXPECT_EQ(page.Request(*alice, "GET", "/api/system/audio/info"), R"(HTTP/1.1 200 OK|{
    "speakerIsMute": "0",
    "micIsMute": "1",
    "volume": "255",
    "profile": "0",
    "inputId": "1",
    "outputId": "0",
    "ringerId": "0",
    "inputName": "Null Input",
    "outputName": "TestSink",
    "ringerName": "TestSink"
}
)");
    testsupport::Pactl(std::string("set-source-mute ") + testsupport::PulseAudioServer::kSource +
                       " 0");
    ASSERT_TRUE(page.AwaitDone(*alice, 60s)) << page.LogTail();
    const std::vector<std::string> expected{R"(["pong", "ready"])", MicState("true"),
                                            MicState("false"), R"(["none"])"};
    EXPECT_EQ(page.Received(), expected);
}

TEST_F(LocalApiLabTest, AServerRequestIsAnsweredAsAPushedHttpResponse) {
    SignIn();
    page.Connect({"ping:ready", "recv", "quiet:20", "quiet:1"});
    ASSERT_TRUE(page.AwaitLines(*alice, 1, 20s)) << page.LogTail();
    const std::string sent = page.Request(
        *alice, "POST", "/api/httpproxy/request",
        {"--data-binary", R"({"url": ")" + lab.BaseUrl() +
                              R"(/test/echo", "method": "PUT", "body": "hello", )"
                              R"("contentType": "text/plain", "accepts": "text/plain"})"});
    const std::string marker = R"("requestId": ")";
    const auto at = sent.find(marker);
    ASSERT_NE(at, std::string::npos) << sent;
    const std::string id =
        sent.substr(at + marker.size(), sent.find('"', at + marker.size()) - at - marker.size());
    EXPECT_EQ(sent, "HTTP/1.1 200 OK|{\n    \"requestId\": \"" + id + "\"\n}\n");
    ASSERT_TRUE(page.AwaitDone(*alice, 60s)) << page.LogTail();
    const auto received = page.Received();
    ASSERT_EQ(received.size(), 3u) << testing::PrintToString(received);
    EXPECT_EQ(received[1].rfind(R"(["text", "{\n    \"eventType\": \"httpResponse\",\n    )"
                                R"(\"requestId\": \")" +
                                    id +
                                    R"(\",\n    \"responseCode\": \"200\",\n    )"
                                    R"(\"curlCode\": \"0\",)",
                                0),
              0u)
        << received[1];
    EXPECT_EQ(received[2], R"(["none"])");
    const auto journal = lab.JournalEntries();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back().method, "PUT");
    EXPECT_EQ(journal.back().path, "/test/echo");
    EXPECT_EQ(journal.back().body, "hello");
}

// SIPp plays the call-centre server the registrar relays the account's queue subscription to.
TEST_F(LocalApiLabTest, QueueStatisticsFromTheServerArePushedAsStrings) {
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    testsupport::TempDir work;
    auto server = testsupport::StartSippServer(
        SIPP_SCENARIO_DIR "/subscribe_queue_statistics_relayed_uas.xml", work.Path(), port);
    registrar.SetQueueStatisticsServer(port);
    page.Connect({"ping:ready", "recv", "quiet:30", "quiet:1"});
    ASSERT_TRUE(page.AwaitLines(*alice, 1, 20s)) << page.LogTail();
    SignIn();
    ASSERT_TRUE(page.AwaitDone(*alice, 60s)) << page.LogTail();
    // Every value is a string; "isNightmote" is the name pages know.
    const std::vector<std::string> expected{R"(["pong", "ready"])", Frame(R"({
    "eventType": "queueEvent",
    "queues": [
        {
            "id": "sales&eu",
            "domain": "lab.test",
            "isActive": "true",
            "isNightmote": "false",
            "type": "acd",
            "reason": "",
            "description": "Sales",
            "length": "2",
            "next": "",
            "last": "",
            "agents": "4",
            "freeAgent": "1"
        },
        {
            "id": "support",
            "domain": "lab.test",
            "isActive": "false",
            "isNightmote": "false",
            "type": "acd",
            "reason": "",
            "description": "Support",
            "length": "0",
            "next": "",
            "last": "",
            "agents": "3",
            "freeAgent": "3"
        }
    ]
}
)"),
                                            R"(["none"])"};
    EXPECT_EQ(page.Received(), expected) << server->LogTail();
}

// A page's origin decides, for requests and sockets alike: the server's own origin (the lab's)
// is let in, any other refused before the key counts.
TEST_F(LocalApiLabTest, PagesOfTheServersOriginAreAdmittedAndForeignPagesRefused) {
    SignIn();
    struct Case {
        const char* name;
        std::string origin;
        std::string reply;
        std::vector<std::string> socket;
    } const cases[] = {
        {"the server's origin", lab.BaseUrl(), "HTTP/1.1 200 OK|{\n}\n", {R"(["pong", "page"])"}},
        {"a foreign page",
         "http://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()),
         "HTTP/1.1 403 Forbidden|",
         {R"(["refused", 403])"}},
        {"a foreign page of the server's host",
         "https://localhost:1",
         "HTTP/1.1 403 Forbidden|",
         {R"(["refused", 403])"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply =
            page.Request(*alice, "GET", "/api/remotecalls", {"-H", "Origin: " + c.origin});
        EXPECT_EQ(reply.substr(0, c.reply.size()), c.reply);
        page.Connect({"--origin", c.origin, "ping:page", "recv"});
        ASSERT_TRUE(page.AwaitDone(*alice, 30s)) << page.LogTail();
        EXPECT_EQ(page.Received(), c.socket);
    }
}

// The same in a browser: chromium runs the lab's probe page from the server's origin, where its
// request and socket get in, and from the lab's plain listener, another origin, where the
// browser sees both refused although the page holds the key.
TEST_F(LocalApiLabTest, ABrowserLetsTheServersPageInAndKeepsAForeignPageOut) {
    SignIn();
    EXPECT_EQ(page.Browse(*alice, lab, lab.BaseUrl()),
              (std::vector<std::string>{"fetch 200", "socket open"}));
    EXPECT_EQ(page.Browse(*alice, lab, lab.PlainBaseUrl()),
              (std::vector<std::string>{"fetch refused", "socket refused"}));
}

}  // namespace
