/*
 * Exercises the endpoint that lists calls on other devices and picks one up by id. The handler
 * asks a callback for the call manager, and the tests steer it through the fake manager's list,
 * its broken flag and the account flag. GET turns the list into JSON, and PUT looks for an exactly
 * matching callId and picks that call up. The fakes count their pick-ups, so each refusal can also
 * be shown to have had no effect.
 */
#include "engine/webapi/remotecallhandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/engine/webserver/webserverfixture.h"
#include "support/fakeremotecall.h"
#include "support/fakeremotecallmanager.h"

using testsupport::FakeRemoteCall;

namespace {

class RemoteCallsEndpoint : public testsupport::WebServerFixture {
protected:
    testsupport::FakeRemoteCallManager calls;
    // Cleared when the test's account has gone.
    bool account = true;
    std::unique_ptr<sdk::rest::RemoteCallHandler> handler;
    // One call has its text fields filled in and the other keeps most defaults, so the listing
    // shows both real values and how empty ones are written.
    std::shared_ptr<FakeRemoteCall> desk = std::make_shared<FakeRemoteCall>();
    std::shared_ptr<FakeRemoteCall> bare = std::make_shared<FakeRemoteCall>();

    void SetUp() override {
        WebServerFixture::SetUp();
        // The manager is fetched through the callback rather than handed over once, so clearing
        // the account flag after SetUp still takes effect. A null pointer stands for no account.
        handler = std::make_unique<sdk::rest::RemoteCallHandler>(
            *server, [this] { return account ? &calls : nullptr; });
        server->AddHandler(L"/api/remotecalls", handler.get());
        desk->id = L"c1";
        desk->from = {L"Alice", L"201", L"desk phone", true};
        // The quotes in the name make the listing prove that it escapes JSON text.
        desk->to = {L"Bob \"B\"", L"sip:bob@lab.example", L"mobile", false};
        desk->ownDevice = true;
        desk->canPickUp = true;
        desk->info = L"talking";
        // State and remote parameters are set here but have no place in the expected listing, so
        // the exact comparison fails if either starts to be written.
        desk->state = mdl::DialogInfo::confirmed;
        desk->remoteParams = {{L"tag", L"r1"}};
        // An id outside ASCII has to survive both ways: as UTF-8 in the listing and
        // percent-encoded in a PUT.
        bare->id = L"caf\u00e9";
        bare->localCall = true;
    }

    std::string Api(const std::string& path, std::vector<std::string> options = {}) {
        options.insert(options.begin(), {"-H", KeyHeader()});
        return Curl(path, options);
    }
};

TEST_F(RemoteCallsEndpoint, ListsTheCallsOnOtherDevicesInTheManagersOrder) {
    // With no calls the remoteCalls member is left out altogether; it is not an empty array.
    EXPECT_EQ(Api("/api/remotecalls"), JsonReply("{\n}\n"));
    calls.calls = {desk, bare};
    // Flags are written as the strings "true" and "false", and missing texts as empty strings, so
    // a client finds the same thirteen members in both calls.
    EXPECT_EQ(Api("/api/remotecalls"), JsonReply(R"({
    "remoteCalls": [
        {
            "callId": "c1",
            "fromDisplayName": "Alice",
            "fromNumber": "201",
            "fromInternal": "true",
            "toDisplayName": "Bob \"B\"",
            "toNumber": "sip:bob@lab.example",
            "toInternal": "false",
            "isLocalCall": "false",
            "isOwnDevice": "true",
            "fromAnswerPlace": "desk phone",
            "toAnswerPlace": "mobile",
            "pickupState": "true",
            "info": "talking"
        },
        {
            "callId": "caf)"
                                                 "\xc3\xa9"
                                                 R"(",
            "fromDisplayName": "",
            "fromNumber": "",
            "fromInternal": "false",
            "toDisplayName": "",
            "toNumber": "",
            "toInternal": "false",
            "isLocalCall": "true",
            "isOwnDevice": "false",
            "fromAnswerPlace": "",
            "toAnswerPlace": "",
            "pickupState": "false",
            "info": ""
        }
    ]
}
)"));
}

TEST_F(RemoteCallsEndpoint, PutPicksUpTheCallItNamesAndRefusesWhatItCannotFind) {
    calls.calls = {desk, bare};
    // A successful pick-up is answered with the status line alone, without type, length or body.
    const std::string picked = "HTTP/1.1 200 OK\r\n\r\n";
    const std::string missing =
        TextReply("400 Bad Request", "callId and action params are required");
    const std::string unknown = TextReply("404 ", "Didnt find call with specified call id");
    // Each case gives the whole reply and the pick-ups expected on both calls, so picking up the
    // wrong call fails as well. In callId=c%FF1 the byte FF cannot occur in UTF-8; it is dropped,
    // which leaves c1 and picks up the desk call. The 100000-character id is handled like any
    // other unknown one.
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> options;
        std::string reply;
        int deskPickUps;
        int barePickUps;
    } const cases[] = {
        {"id in the body", "/api/remotecalls", {"-X", "PUT", "--data", "callId=c1"}, picked, 1, 0},
        {"id in the query", "/api/remotecalls?callId=c1", {"-X", "PUT"}, picked, 1, 0},
        {"action is not needed",
         "/api/remotecalls",
         {"-X", "PUT", "--data", "callId=c1&action=x"},
         picked,
         1,
         0},
        {"UTF-8 id", "/api/remotecalls", {"-X", "PUT", "--data", "callId=caf%C3%A9"}, picked, 0, 1},
        {"longer path", "/api/remotecalls/pickup?callId=c1", {"-X", "PUT"}, picked, 1, 0},
        {"no id", "/api/remotecalls", {"-X", "PUT"}, missing, 0, 0},
        {"only an action",
         "/api/remotecalls",
         {"-X", "PUT", "--data", "action=pickup"},
         missing,
         0,
         0},
        {"empty body, empty query",
         "/api/remotecalls?",
         {"-X", "PUT", "--data", ""},
         missing,
         0,
         0},
        {"unknown id", "/api/remotecalls", {"-X", "PUT", "--data", "callId=zzz"}, unknown, 0, 0},
        {"ids are case-sensitive", "/api/remotecalls?callId=C1", {"-X", "PUT"}, unknown, 0, 0},
        {"undecodable bytes are dropped",
         "/api/remotecalls",
         {"-X", "PUT", "--data", "callId=c%FF1"},
         picked,
         1,
         0},
        {"a prefix is no match", "/api/remotecalls?callId=c", {"-X", "PUT"}, unknown, 0, 0},
        {"an oversized id",
         "/api/remotecalls",
         {"-X", "PUT", "--data", "callId=" + std::string(100000, 'x')},
         unknown,
         0,
         0},
    };
    for (const auto& c : cases) {
        // The cases share the two fakes, so the counts go back to zero before each request.
        desk->pickUps = bare->pickUps = 0;
        EXPECT_EQ(Api(c.path, c.options), c.reply) << c.name;
        EXPECT_EQ(desk->pickUps, c.deskPickUps) << c.name;
        EXPECT_EQ(bare->pickUps, c.barePickUps) << c.name;
    }
}

TEST_F(RemoteCallsEndpoint, OtherMethodsAreNotAllowedAndPickNothingUp) {
    calls.calls = {desk};
    // Answered by the server, never by civetweb's file handling with its password challenge.
    for (const char* method : {"POST", "DELETE", "PATCH"}) {
        // The body names a call that exists, which leaves the method as the only reason for the
        // refusal.
        const auto reply = Api("/api/remotecalls", {"-X", method, "--data", "callId=c1"});
        EXPECT_EQ(reply.rfind("HTTP/1.1 405 Method Not Allowed\r\n", 0), 0u)
            << method << ": " << reply;
        EXPECT_EQ(reply.find("WWW-Authenticate"), std::string::npos) << method;
    }
    EXPECT_EQ(desk->pickUps, 0);
}

TEST_F(RemoteCallsEndpoint, AFailingCallListIsAnInternalError) {
    // A PUT has to search the list too, so it fails in the same way even with a valid id.
    calls.broken = true;
    EXPECT_EQ(Api("/api/remotecalls"), TextReply("500 ", "Internal error"));
    EXPECT_EQ(Api("/api/remotecalls?callId=c1", {"-X", "PUT"}),
              TextReply("500 ", "Internal error"));
}

TEST_F(RemoteCallsEndpoint, WithoutAnAccountThereIsNothingToListOrPickUp) {
    // The manager still holds the call, so the empty listing and the 404 come from the null
    // manager alone.
    calls.calls = {desk};
    account = false;
    EXPECT_EQ(Api("/api/remotecalls"), JsonReply("{\n}\n"));
    EXPECT_EQ(Api("/api/remotecalls?callId=c1", {"-X", "PUT"}),
              TextReply("404 ", "Didnt find call with specified call id"));
    EXPECT_EQ(desk->pickUps, 0);
}

TEST_F(RemoteCallsEndpoint, NeedsTheUsersKey) {
    calls.calls = {desk};
    // Calls Curl directly because Api would add the key header.
    EXPECT_EQ(Curl("/api/remotecalls?callId=c1", {"-X", "PUT"}).rfind("HTTP/1.1 401", 0), 0u);
    EXPECT_EQ(desk->pickUps, 0);
}

}  // namespace
