// What local pages get from a headless engine's local web API on real events: alice signed in to
// the lab with her sound settings on a private PulseAudio server. A mute set with pactl and the
// answer of a server request made through the API arrive as pushed events.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/media/audiomanager.h"
#include "headlessphone.h"
#include "localapipage.h"
#include "platform/linux/glibeventloop.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/memorysettingsmanager.h"
#include "support/pulseaudioserver.h"

namespace {

using namespace std::chrono_literals;

// A pushed event as the WebSocket peer prints it: a document of string members, pretty-printed.
std::string Pushed(const std::string& type, const std::string& members) {
    return R"(["text", "{\n    \"eventType\": \")" + type + R"(\")" +
           (members.empty() ? "" : ",\\n    " + members) + R"(\n}\n"])";
}

class LocalApiLabTest : public ::testing::Test {
protected:
    void SetUp() override {
        audio = std::make_unique<mdl::AudioManager>(store);
        alice = std::make_unique<e2e::HeadlessPhone>(
            loop, lab, registrar,
            e2e::HeadlessPhone::Options{.soundSettings = audio.get(),
                                        .localApiPort = page.Port(),
                                        .localApiKeyFolder = page.KeyFolder(),
                                        .localApiEvents = L"micStateChanged httpResponse"});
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
    const std::vector<std::string> expected{
        R"(["pong", "ready"])", Pushed("micStateChanged", R"(\"micIsMute\": \"true\")"),
        Pushed("micStateChanged", R"(\"micIsMute\": \"false\")"), R"(["none"])"};
    EXPECT_EQ(page.Received(), expected);
}

TEST_F(LocalApiLabTest, AServerRequestIsAnsweredAsAPushedHttpResponse) {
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

}  // namespace
