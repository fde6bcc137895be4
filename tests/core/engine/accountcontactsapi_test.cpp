// What local pages read of the signed-in account's contacts through the engine's web API,
// against the lab's presence server (kamailio's resource list server keeps alice's
// "myContacts" of herself and carol): the list endpoint answers and pushes the list's
// documents, the search endpoint pushes result sets and the changes of the contacts found.
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/webserver/inotificationchannel.h"
#include "engine/webserver/notificationchannelmanager.h"
#include "platform/localapikey.h"
#include "signinfixture.h"
#include "sip_manager/ua/ipublicationusage.h"
#include "sip_manager/ua/ipublishuac.h"
#include "sipstack/message/contents.h"
#include "support/childprocess.h"
#include "support/kamailiopresenceserver.h"
#include "support/runwhileserving.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;

// Keeps every pushed event of the types it is given.
struct RecordingChannel : mdl::notifchannel::INotificationChannel {
    explicit RecordingChannel(std::vector<std::string> types) : types(std::move(types)) {}
    bool Accepts(const std::string& eventType) override {
        return std::find(types.begin(), types.end(), eventType) != types.end();
    }
    void Send(const std::string& json) override { sent.push_back(json); }

    std::vector<std::string> types;
    std::vector<std::string> sent;
};

Json::Value Parse(const std::string& text) {
    Json::Value value;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
        ADD_FAILURE() << errors << "\n" << text;
    return value;
}

std::vector<std::string> Notes(const Json::Value& document) {
    std::vector<std::string> notes;
    for (const auto& contact : document["contacts"]["contact"])
        notes.push_back(contact["presence"]["note"].asString());
    return notes;
}

struct ContactsApiTest : signin::SignInTest {
    // `events`: what the web server passes to WebSocket clients (empty: its default).
    explicit ContactsApiTest(const std::wstring& events = {}) : SignInTest({}, true, events) {
        settings->Seed(L"general/test-mode-proxy", orlisk::Utf8ToWideString(presence.Proxy()));
        mdl::notifchannel::NotificationChannelManager::Instance().Register(channel);
    }
    ~ContactsApiTest() override {
        mdl::notifchannel::NotificationChannelManager::Instance().Unregister(channel);
    }

    static testsupport::KamailioPresenceServer::Options WithContacts() {
        testsupport::KamailioPresenceServer::Options options;
        options.lists.push_back({"alice", "myContacts", {"alice", "carol"}});
        return options;
    }

    std::string Entity() { return "sip:" + account->GetAor().uri().getAor(); }

    void Publish(const std::string& note) {
        if (publication) {
            publication->Update(*signin::OpenPresence(Entity(), note));
            return;
        }
        publication = engine->GetUserAgent()->GetPublishUac().Publish(
            account->GetAor(), account->GetUserProfile(), *signin::OpenPresence(Entity(), note),
            L"presence", 120, std::nullopt);
    }

    // The status line and body of the reply, read while this thread serves the endpoints.
    std::pair<std::string, std::string> Api(const std::string& method, const std::string& path,
                                            const std::string& form = "") {
        std::vector<std::string> argv{"curl", "-s", "-i",   "--raw", "--max-time",
                                      "10",   "-X", method, "-H",    "X-Dialcraft-Key: " + Key()};
        if (!form.empty()) argv.insert(argv.end(), {"--data", form});
        argv.push_back("http://127.0.0.1:" + std::to_string(webPort) + path);
        const auto reply = testsupport::RunWhileServing(loop, argv, 15s);
        const auto body = reply.output.find("\r\n\r\n");
        return {reply.output.substr(0, reply.output.find("\r\n")),
                body == std::string::npos ? std::string() : reply.output.substr(body + 4)};
    }
    std::string Key() { return LocalApiKey::Read(home.RuntimeDir() / "dialcraft"); }

    // Waits for an event, pushed since the one found last, for which `done` holds; it becomes
    // `found`.
    bool AwaitEvent(const std::function<bool(const Json::Value&)>& done) {
        return Await([&] {
            for (; next < channel->sent.size(); ++next) {
                found = Parse(channel->sent[next]);
                if (done(found)) {
                    ++next;
                    return true;
                }
            }
            return false;
        });
    }

    testsupport::KamailioPresenceServer presence{WithContacts()};
    // Each test names the event types it reads.
    std::shared_ptr<RecordingChannel> channel =
        std::make_shared<RecordingChannel>(std::vector<std::string>{});
    std::shared_ptr<mdl::IPublicationUsage> publication;
    std::size_t next = 0;
    Json::Value found;
};

// The list endpoint answers the account's list in the styled form, and every change of a
// member sends the whole list out again as "httpResponse".
TEST_F(ContactsApiTest, TheListEndpointAnswersTheListAndPushesEachChange) {
    channel->types = {"httpResponse"};
    const auto [status, empty] = Api("GET", "/api/contactlist");
    EXPECT_EQ(status, "HTTP/1.1 200 OK");
    EXPECT_EQ(empty, "{\n   \"contacts\" : {\n      \"contact\" : null\n   }\n}\n")
        << "signed out: an empty list";

    ASSERT_TRUE(SignInWithoutGruuAndAwait()) << presence.Process().LogTail();
    // The engine publishes its own device document at sign-in. Published within moments of it,
    // the person's document at times never reached the list (the last document pushed was the
    // device's alone), so it goes out once the device's has come through.
    ASSERT_TRUE(AwaitEvent([](const Json::Value& document) {
        return document["contacts"]["contact"][0]["presence"].isMember("capabilities");
    })) << presence.Process().LogTail();
    Publish("At the desk");
    ASSERT_TRUE(AwaitEvent([](const Json::Value& document) {
        return Notes(document) == std::vector<std::string>{"At the desk"};
    })) << testing::PrintToString(channel->sent)
        << presence.Process().LogTail(80);
    EXPECT_FALSE(found.isMember("eventType"));
    EXPECT_FALSE(found["contacts"].isMember("query"));

    const auto [okay, body] = Api("GET", "/api/contactlist");
    EXPECT_EQ(okay, "HTTP/1.1 200 OK");
    EXPECT_EQ(body.rfind("{\n   \"contacts\" : {\n      \"contact\" : [\n", 0), 0u) << body;
    const Json::Value alice = Parse(body)["contacts"]["contact"][0];
    EXPECT_EQ(alice["@id"].asString(), account->GetAor().uri().getAor());
    EXPECT_EQ(alice["incall"], Json::Value(false));
    EXPECT_EQ(alice["inlist"], Json::Value(false));
    const Json::Value& state = alice["presence"];
    EXPECT_EQ(state["note"].asString(), "At the desk");
    EXPECT_EQ(state["activity"]["id"].asString(), "");
    EXPECT_EQ(state["activity"]["expiration"].asString(), "never");
    EXPECT_FALSE(state["activity"].isMember("name"));
    EXPECT_EQ(state["available"], Json::Value(1)) << "no activity counts as available";
    EXPECT_EQ(state["collaboration"]["enabled"], Json::Value("false"));

    Publish("Reading mail");
    EXPECT_TRUE(AwaitEvent([](const Json::Value& document) {
        return Notes(document) == std::vector<std::string>{"Reading mail"};
    })) << presence.Process().LogTail();
}

// The search endpoint does nothing while the account is signed out; signed in, each result set
// goes out with its query, asking again for the same query answers at once, and a found
// contact's change goes out alone.
TEST_F(ContactsApiTest, TheSearchEndpointPushesResultsAndChangesOfTheContactsFound) {
    channel->types = {"searchResult", "contactUpdate"};
    EXPECT_EQ(Api("POST", "/api/contact/search", "query=ali").first, "HTTP/1.1 200 OK");
    loop.AdvanceBy(1s);
    EXPECT_TRUE(channel->sent.empty()) << "signed out: no search";

    ASSERT_TRUE(SignInWithoutGruuAndAwait()) << presence.Process().LogTail();
    EXPECT_EQ(Api("POST", "/api/contact/search", "query=ali").first, "HTTP/1.1 200 OK");
    Publish("At the desk");
    const std::vector<std::string> atTheDesk{"At the desk"};
    ASSERT_TRUE(AwaitEvent([](const Json::Value& document) {
        return document["eventType"] == "searchResult" && document["contacts"]["query"] == "ali";
    })) << testing::PrintToString(channel->sent);
    // The result set can go out before alice's note reaches the account: the note then follows
    // as her change.
    if (Notes(found) != atTheDesk) {
        ASSERT_TRUE(AwaitEvent([&](const Json::Value& document) {
            return Notes(document) == atTheDesk;
        })) << testing::PrintToString(channel->sent);
    }
    const auto isResult = [&](const Json::Value& document) {
        return document["eventType"] == "searchResult" && document["contacts"]["query"] == "ali" &&
               Notes(document) == atTheDesk;
    };

    const std::size_t before = channel->sent.size();
    EXPECT_EQ(Api("POST", "/api/contact/search", "query=ali").first, "HTTP/1.1 200 OK");
    ASSERT_GT(channel->sent.size(), before) << "the same query answers at once";
    EXPECT_TRUE(isResult(Parse(channel->sent[before])));

    Publish("Reading mail");
    ASSERT_TRUE(AwaitEvent([](const Json::Value& document) {
        return document["eventType"] == "contactUpdate" &&
               Notes(document) == std::vector<std::string>{"Reading mail"};
    })) << testing::PrintToString(channel->sent);
    EXPECT_FALSE(found["contacts"].isMember("query"));
}

// A page's WebSocket client on the engine's web server, letting through the event types the
// settings name: each frame it reads is one line of its output.
struct ContactsApiPageTest : ContactsApiTest {
    ContactsApiPageTest() : ContactsApiTest(L"httpResponse searchResult contactUpdate") {}

    void Connect() {
        std::vector<std::string> argv{
            "/usr/bin/python3", WSPEER_SCRIPT,
            "ws://127.0.0.1:" + std::to_string(webPort) + "/ws?key=" + Key(), "ping:ready"};
        // It reads for as long as the test runs and is ended with it.
        for (int i = 0; i < 30; ++i) argv.push_back("quiet:60");
        socket = std::make_unique<testsupport::ChildProcess>(
            testsupport::ChildProcess::Options{.argv = argv,
                                               .logFile = work.Path() / "socket.log",
                                               .outputFile = work.Path() / "socket.out"});
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::ifstream in(work.Path() / "socket.out");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Waits for a pushed document, read since the one found last, for which `done` holds; it
    // becomes `found`.
    bool AwaitPushed(const std::function<bool(const Json::Value&)>& done) {
        return Await([&] {
            const auto lines = Lines();
            for (; nextLine < lines.size(); ++nextLine) {
                const Json::Value frame = Parse(lines[nextLine]);
                if (frame[0] != "text") continue;
                found = Parse(frame[1].asString());
                if (done(found)) {
                    ++nextLine;
                    return true;
                }
            }
            return false;
        });
    }
    std::string SocketLog() const {
        std::string all;
        for (const auto& line : Lines()) all += line + "\n";
        return all + (socket ? socket->LogTail() : std::string());
    }

    testsupport::TempDir work;
    std::unique_ptr<testsupport::ChildProcess> socket;
    std::size_t nextLine = 0;
};

// What reaches a page's socket from real events: a member's presence as the list document, a
// search's result set with its query, and the found contact's change on its own.
TEST_F(ContactsApiPageTest, APagesSocketGetsTheListSearchResultsAndChangesOfPresence) {
    ASSERT_TRUE(SignInWithoutGruuAndAwait()) << presence.Process().LogTail();
    Connect();
    ASSERT_TRUE(Await([&] { return !Lines().empty(); })) << SocketLog();
    ASSERT_EQ(Lines().front(), R"(["pong", "ready"])") << SocketLog();
    nextLine = 1;

    Publish("At the desk");
    const std::vector<std::string> atTheDesk{"At the desk"};
    ASSERT_TRUE(AwaitPushed([&](const Json::Value& document) {
        return !document.isMember("eventType") && Notes(document) == atTheDesk;
    })) << SocketLog()
        << presence.Process().LogTail();
    EXPECT_EQ(found["contacts"]["contact"][0]["@id"].asString(), account->GetAor().uri().getAor());

    EXPECT_EQ(Api("POST", "/api/contact/search", "query=ali").first, "HTTP/1.1 200 OK");
    ASSERT_TRUE(AwaitPushed([](const Json::Value& document) {
        return document["eventType"] == "searchResult" && document["contacts"]["query"] == "ali";
    })) << SocketLog();
    EXPECT_EQ(found["contacts"]["contact"][0]["@id"].asString(), account->GetAor().uri().getAor());

    Publish("Reading mail");
    ASSERT_TRUE(AwaitPushed([](const Json::Value& document) {
        return document["eventType"] == "contactUpdate" &&
               Notes(document) == std::vector<std::string>{"Reading mail"};
    })) << SocketLog();
    EXPECT_FALSE(found["contacts"].isMember("query"));
}

}  // namespace
