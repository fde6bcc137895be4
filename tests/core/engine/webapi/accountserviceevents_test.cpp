#include "engine/webapi/accountserviceevents.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/engine/webserver/webserverfixture.h"
#include "engine/webserver/notificationchannelmanager.h"
#include "support/fakequeuemanager.h"
#include "support/fakeremotecall.h"
#include "support/fakeremotecallmanager.h"
#include "support/waituntil.h"

using mdl::notifchannel::NotificationChannelManager;
using testsupport::FakeRemoteCall;
using namespace std::chrono_literals;

namespace {

// The line the WebSocket peer prints for a text frame (a JSON array, as python writes it).
std::string TextLine(const std::string& text) {
    std::string quoted;
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return R"(["text", ")" + quoted + "\"]";
}

class AccountPushEvents : public testsupport::WebServerFixture {
protected:
    testsupport::FakeQueueManager queues;
    testsupport::FakeRemoteCallManager calls;
    sdk::rest::AccountServiceEvents events{&queues, &calls, NotificationChannelManager::Instance()};

    void SetUp() override {
        WebServerFixture::SetUp();
        events.Start();
    }

    // What one WebSocket client receives of the events `raise` causes.
    std::vector<std::string> Received(const std::function<void()>& raise, std::size_t expected) {
        std::vector<std::string> actions(expected, "recv");
        actions.push_back("quiet:1");
        const int index = peers_++;  // each peer writes a file of its own
        auto peer = StartPeer(index, actions);
        EXPECT_TRUE(
            testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 1; }, 10s));
        raise();
        auto lines = PeerLines(*peer, index);
        EXPECT_TRUE(
            testsupport::WaitUntil([&] { return server->WebSocketClientCount() == 0; }, 10s));
        return lines;
    }

private:
    int peers_ = 0;
};

TEST_F(AccountPushEvents, QueueChangesPushTheWholeListAsStrings) {
    server->SetEventFilter({"queueEvent"});
    mdl::QueueInfo sales;
    sales.id = L"sales";
    sales.domain = L"lab.example";
    sales.active = true;
    sales.queueType = L"acd";
    sales.description = L"Sales/EU";
    sales.length = 2;
    sales.next = L"Carol";
    sales.agents = 3;
    sales.freeAgents = 1;
    const std::string none = "{\n    \"eventType\": \"queueEvent\",\n    \"queues\": \"\"\n}\n";
    const std::string one = R"({
    "eventType": "queueEvent",
    "queues": [
        {
            "id": "sales",
            "domain": "lab.example",
            "isActive": "true",
            "isNightmote": "false",
            "type": "acd",
            "reason": "",
            "description": "Sales\/EU",
            "length": "2",
            "next": "Carol",
            "last": "",
            "agents": "3",
            "freeAgent": "1"
        }
    ]
}
)";
    EXPECT_EQ(
        Received(
            [&] {
                queues.Update();
                queues.queues = {sales};
                queues.Update();
                queues.Terminate(481);
            },
            3),
        (std::vector<std::string>{TextLine(none), TextLine(one), TextLine(one), R"(["none"])"}));
}

TEST_F(AccountPushEvents, CallsOnOtherDevicesPushTheirCreationAndEnd) {
    server->SetEventFilter({"all"});
    auto withParams = std::make_shared<FakeRemoteCall>();
    withParams->id = L"d-1";
    withParams->from.displayName = L"Alice";
    withParams->from.number = L"sip:alice@lab";
    withParams->state = mdl::DialogInfo::early;
    withParams->canPickUp = true;
    withParams->remoteParams = {{L"tag", L"r1"}, {L"x.y", L"1"}};
    withParams->localParams = {{L"call-id", L"abc@host"}};
    auto plain = std::make_shared<FakeRemoteCall>();
    plain->id = L"d-2";
    plain->state = mdl::DialogInfo::confirmed;
    const std::string created = R"({
    "eventType": "remoteCallCreated",
    "callId": "d-1",
    "fromDisplayName": "Alice",
    "fromNumber": "sip:alice@lab",
    "fromInternal": "false",
    "toDisplayName": "",
    "toNumber": "",
    "toInternal": "false",
    "isLocalCall": "false",
    "isOwnDevice": "false",
    "stateName": "early",
    "fromAnswerPlace": "",
    "toAnswerPlace": "",
    "pickupState": "true",
    "info": "",
    "remoteParams": {
        "tag": "r1",
        "x": {
            "y": "1"
        }
    },
    "localParams": {
        "call-id": "abc@host"
    }
}
)";
    const std::string createdPlain = R"({
    "eventType": "remoteCallCreated",
    "callId": "d-2",
    "fromDisplayName": "",
    "fromNumber": "",
    "fromInternal": "false",
    "toDisplayName": "",
    "toNumber": "",
    "toInternal": "false",
    "isLocalCall": "false",
    "isOwnDevice": "false",
    "stateName": "confirmed",
    "fromAnswerPlace": "",
    "toAnswerPlace": "",
    "pickupState": "false",
    "info": ""
}
)";
    const std::string ended =
        "{\n    \"eventType\": \"remoteCallTerminated\",\n    \"callId\": \"d-1\"\n}\n";
    EXPECT_EQ(Received(
                  [&] {
                      calls.Create(withParams);
                      calls.Create(plain);
                      calls.Terminate(withParams);
                  },
                  3),
              (std::vector<std::string>{TextLine(created), TextLine(createdPlain), TextLine(ended),
                                        R"(["none"])"}));
}

TEST_F(AccountPushEvents, TheDefaultFilterKeepsThemInAndOddParameterNamesAreDropped) {
    auto odd = std::make_shared<FakeRemoteCall>();
    odd->id = L"d-3";
    // "a" is both a value and the parent of "a.b": no JSON can say that.
    odd->remoteParams = {{L"a", L"1"}, {L"a.b", L"2"}};
    struct Case {
        const char* name;
        std::unordered_set<std::string> filter;
        std::function<void()> raise;
    } const cases[] = {
        {"default filter",
         {},
         [&] {
             queues.Update();
             calls.Create(odd);
         }},
        {"other type only", {"presence"}, [&] { queues.Update(); }},
        {"unwritable call", {"all"}, [&] { calls.Create(odd); }},
    };
    for (const auto& c : cases) {
        server->SetEventFilter(c.filter);
        EXPECT_EQ(Received(c.raise, 0), std::vector<std::string>{R"(["none"])"}) << c.name;
    }
}

}  // namespace
