/*
 * Checks both ways out of the audio endpoint: state read by GET as JSON documents, and changes
 * pushed to WebSocket clients as events. The tests write to a fake sound backend and to two device
 * lists, and the services object reads them. The handler answers requests from those services,
 * while changes travel from the fake through the services to the notification channel and the
 * server's event filter. The services are started before the handler is built on them.
 */
#include "engine/webapi/audioservicehandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/engine/webserver/webserverfixture.h"
#include "engine/webapi/systemservices.h"
#include "engine/webserver/notificationchannelmanager.h"
#include "support/fakesoundsettings.h"
#include "support/waituntil.h"

using mdl::notifchannel::NotificationChannelManager;
using namespace std::chrono_literals;

namespace {

class AudioEndpoint : public testsupport::WebServerFixture {
protected:
    testsupport::FakeSoundSettings sound;
    wave::DeviceList inputs;
    wave::DeviceList outputs;
    // The handler is declared after the services it refers to, so it is destroyed before them.
    std::unique_ptr<sdk::rest::SystemServices> services;
    std::unique_ptr<sdk::rest::AudioServiceHandler> handler;

    void SetUp() override {
        WebServerFixture::SetUp();
        // Both callbacks return the lists as they are when called, so a test can fill inputs and
        // outputs after SetUp.
        services = std::make_unique<sdk::rest::SystemServices>(
            sound, NotificationChannelManager::Instance(), [this] { return inputs; },
            [this] { return outputs; });
        services->Start();
        handler = std::make_unique<sdk::rest::AudioServiceHandler>(*services, *server);
        server->AddHandler(L"/api/system/audio", handler.get());
    }

    std::string Api(const std::string& path, std::vector<std::string> options = {}) {
        options.insert(options.begin(), {"-H", KeyHeader()});
        return Curl(path, options);
    }
};

// The keys of the device list become the ids, so 0 and 3 are reported with their gap. An empty
// list is written as an empty string and not as an empty array.
TEST_F(AudioEndpoint, AnswersTheDevicesAndInfoDocuments) {
    outputs[0] = L"Speakers";
    outputs[3] = L"Headset \u00e9";
    sound.profile = 1;
    sound.volume = 200;
    sound.micMute = true;
    // Indices and names are both in the order input, output, ringer. The volume of 200 is reported
    // as it stands, without being cut to a percentage.
    sound.indices = {2, 3, 0};
    sound.names = {L"Mic", L"Headset \u00e9", L"Speakers"};
    // The raw string is broken off around the two UTF-8 bytes because escapes are not processed
    // inside a raw literal.
    const auto devices = JsonReply(R"({
    "inputDevices": "",
    "outputDevices": [
        {
            "id": "0",
            "name": "Speakers"
        },
        {
            "id": "3",
            "name": "Headset )"
                                   "\xc3\xa9"
                                   R"("
        }
    ]
}
)");
    const auto info = JsonReply(R"({
    "speakerIsMute": "0",
    "micIsMute": "1",
    "volume": "200",
    "profile": "1",
    "inputId": "2",
    "outputId": "3",
    "ringerId": "0",
    "inputName": "Mic",
    "outputName": "Headset )"
                                "\xc3\xa9"
                                R"(",
    "ringerName": "Speakers"
}
)");
    struct Case {
        std::string path;
        std::string reply;
    } const cases[] = {
        {"/api/system/audio/devices", devices},
        {"/api/system/audio/devices/", devices},
        {"/api/system/audio/info", info},
        {"/api/system/audio/info/", info},
    };
    for (const auto& c : cases) EXPECT_EQ(Api(c.path), c.reply) << c.path;
}

// Sub-paths are matched whole, apart from the trailing slash allowed above, so "infos" and
// "info/x" are unknown. A mixer that cannot be read also ends as 404, not as a server error.
TEST_F(AudioEndpoint, LeavesOtherPathsMethodsAndUnreadableMixersToTheServer) {
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> options;
        bool broken;
        std::string statusLine;
    } const cases[] = {
        {"singular", "/api/system/audio/device", {}, false, "HTTP/1.1 404 Not Found\r\n"},
        {"longer name", "/api/system/audio/infos", {}, false, "HTTP/1.1 404 Not Found\r\n"},
        {"below", "/api/system/audio/info/x", {}, false, "HTTP/1.1 404 Not Found\r\n"},
        {"POST",
         "/api/system/audio/info",
         {"-X", "POST"},
         false,
         "HTTP/1.1 405 Method Not Allowed\r\n"},
        {"mixer gone", "/api/system/audio/info", {}, true, "HTTP/1.1 404 Not Found\r\n"},
    };
    for (const auto& c : cases) {
        // Set anew for each case, so the broken mixer of one case does not carry over into the
        // next.
        sound.broken = c.broken;
        const auto reply = Api(c.path, c.options);
        EXPECT_EQ(reply.rfind(c.statusLine, 0), 0u) << c.name << ": " << reply;
    }
}

TEST_F(AudioEndpoint, SoundChangesArePushedAsEvents) {
    // Builds the line the peer prints for one event: the frame is JSON inside a JSON string, so
    // its quotes and line breaks are written escaped. The member text must arrive already escaped.
    // An empty one leaves out the comma too, so soundDevicesChanged holds its eventType alone.
    auto event = [](const std::string& type, const std::string& member) {
        return "[\"text\", \"{\\n    \\\"eventType\\\": \\\"" + type + "\\\"" +
               (member.empty() ? "" : ",\\n    " + member) + "\\n}\\n\"]";
    };
    // An empty filter lets none of these events through, "all" lets through all five, and a name
    // lets through that type only. Events write their flags as true or false, unlike the 0 and 1
    // of the info document.
    struct Case {
        std::unordered_set<std::string> filter;
        std::vector<std::string> received;
    } const cases[] = {
        {{"all"},
         {event("micStateChanged", R"(\"micIsMute\": \"true\")"),
          event("speakerMuteStateChanged", R"(\"speakerIsMute\": \"false\")"),
          event("speakerVolumeChanged", R"(\"volume\": \"17\")"), event("soundDevicesChanged", ""),
          event("onSoundCardExistsChanged", R"(\"exists\": \"false\")"), R"(["none"])"}},
        {{}, {R"(["none"])"}},
        {{"speakerVolumeChanged"},
         {event("speakerVolumeChanged", R"(\"volume\": \"17\")"), R"(["none"])"}},
    };
    int index = 0;
    for (const auto& c : cases) {
        server->SetEventFilter(c.filter);
        // Each expected list ends with "none", which comes from the quiet second, and each line
        // before it needs one read. Six lines give five reads, a single line gives none. An empty
        // list would make the unsigned size wrap around.
        std::vector<std::string> actions(c.received.size() - 1, "recv");
        actions.push_back("quiet:1");
        auto peer = StartPeer(index, actions);
        ASSERT_TRUE(
            testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 1; }, 10s));
        // The calls run in the order in which the "all" case expects its events. Later rounds set
        // the same values again, and the volume event is still expected in the third.
        sound.SetMicMute(true);
        sound.SetSpeakerMute(false);
        sound.SetSpeakerVolume(17);
        sound.devicesChanged();
        sound.existsChanged(false);
        EXPECT_EQ(PeerLines(*peer, index++), c.received);
        // The old peer must be gone before the next round, whose wait for one client it would
        // otherwise satisfy too early.
        ASSERT_TRUE(
            testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 0; }, 10s));
    }
}

}  // namespace
