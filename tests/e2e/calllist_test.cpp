// alice's call list (her "myCalls" subscription) at the lab registrar, which is also the
// presence server the lab publishes her calls to. alice reaches it through an edge relay that
// keeps her connection while the server behind it restarts, and the server grants short
// call-list subscriptions, so that her engine refreshes that one soon. The restarted server no
// longer knows the subscription and answers the refresh 481 itself: the calls shown end, and the
// list is subscribed afresh without the account signing in again. A provisioned call-list
// address that changes moves the subscription there. Lists published at once all reach it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/account/useraccount.h"
#include "engine/core/imycallmanager.h"
#include "engine/core/iremotecallchannel.h"
#include "engine/core/iremotecallmanager.h"
#include "engine/core/iremotesettingsmanager.h"
#include "headlessphone.h"
#include "platform/linux/glibeventloop.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/tcprelay.h"

namespace {

using namespace std::chrono_literals;
using CallIds = std::vector<std::wstring>;

class CallListLabTest : public ::testing::Test {
protected:
    void SetUp() override {
        lab.Admin("PUT", "/_admin/presence-server", registrar.LabServerSettings());
        std::string why;
        ASSERT_TRUE(alice->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        created = Remote().ConnectOnRemoteCallCreated(
            [this](const auto& call) { createdIds.push_back(call->GetCallId()); });
        ended = Remote().ConnectOnRemoteCallTerminated(
            [this](const auto& call) { endedIds.push_back(call->GetCallId()); });
    }

    mdl::IRemoteCallManager& Remote() {
        return alice->Account().GetMyCallsManager()->GetRemoteCallManager();
    }
    CallIds Shown() {
        CallIds ids;
        for (const auto& call : Remote().GetRemoteCalls()) ids.push_back(call->GetCallId());
        return ids;
    }
    // The lab's list of alice's calls: one call of her desk phone to bob.
    void Publish(const std::string& callId) {
        const std::string domain = registrar.Domain();
        lab.Admin("PUT", "/_admin/calls/alice",
                  R"({"calls": [{"callId": ")" + callId +
                      R"(", "localTag": "desk-1", "remoteTag": "bob-1", "direction": "initiator",
                      "local": {"identity": "sip:alice@)" +
                      domain + R"(", "target": "sip:alice-desk@127.0.0.1"},
                      "remote": {"identity": "sip:bob@)" +
                      domain + R"("}}]})");
    }
    // The registrar's log lines of alice's dialog subscriptions that contain `text`.
    int SubscriptionLines(const std::string& text) {
        std::ifstream in(registrar.Process().LogFile());
        int count = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.find("lab: dialog SUBSCRIBE from alice to ") != std::string::npos &&
                line.find(text) != std::string::npos)
                ++count;
        }
        return count;
    }
    std::string Diagnostics() { return registrar.Process().LogTail(20); }

    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar{
        testsupport::KamailioServer::Options{.presence = true, .callListMaxExpires = 12s}};
    testsupport::TcpRelay edge{registrar.TcpPort()};
    std::unique_ptr<e2e::HeadlessPhone> alice = std::make_unique<e2e::HeadlessPhone>(
        loop, lab, registrar,
        e2e::HeadlessPhone::Options{.sipProxy = L"sip:127.0.0.1:" + std::to_wstring(edge.Port()) +
                                                L";transport=tcp"});
    CallIds createdIds;
    CallIds endedIds;
    mdl::IRemoteCallManager::Connection created;
    mdl::IRemoteCallManager::Connection ended;
};

TEST_F(CallListLabTest, AServerThatLostTheSubscriptionAnswers481AndTheListIsSubscribedAgain) {
    Publish("before-restart");
    ASSERT_TRUE(alice->Await([&] { return Shown() == CallIds{L"before-restart"}; }, 20s))
        << Diagnostics();
    const auto accountEvents = alice->AccountEvents();

    registrar.Restart();
    // The refresh is due at 90 % of the 12 s granted.
    ASSERT_TRUE(alice->Await([&] { return SubscriptionLines(" answered 481") == 1; }, 30s))
        << Diagnostics();
    ASSERT_TRUE(alice->Await([&] { return endedIds == CallIds{L"before-restart"}; }, 10s))
        << "the calls the lost subscription showed end";
    ASSERT_TRUE(alice->Await(
        [&] { return SubscriptionLines("sip:myCalls@" + registrar.Domain() + " answered 2") == 2; },
        20s))
        << Diagnostics();

    Publish("after-restart");
    ASSERT_TRUE(alice->Await([&] { return Shown() == CallIds{L"after-restart"}; }, 20s))
        << Diagnostics();
    EXPECT_EQ(alice->AccountEvents(), accountEvents)
        << "the account kept its registration: only the call list started over";
}

// The server's calls change faster than its presence server answers: lists published at once
// replace one another, and the list published after them all is the one shown, none of the
// earlier ones left beside it or lost.
TEST_F(CallListLabTest, TheListPublishedAfterABurstOfOthersIsTheOneShown) {
    std::vector<std::future<void>> burst;
    for (int i = 1; i <= 8; ++i)
        burst.push_back(
            std::async(std::launch::async, [this, i] { Publish("burst-" + std::to_string(i)); }));
    for (auto& publishing : burst) publishing.get();
    Publish("after-burst");
    EXPECT_TRUE(alice->Await([&] { return Shown() == CallIds{L"after-burst"}; }, 20s))
        << Shown().size() << " calls shown\n"
        << Diagnostics();
}

TEST_F(CallListLabTest, AChangedCallListAddressMovesTheSubscriptionThere) {
    Publish("listed");
    ASSERT_TRUE(alice->Await([&] { return Shown() == CallIds{L"listed"}; }, 20s)) << Diagnostics();
    EXPECT_EQ(SubscriptionLines("sip:myCalls@" + registrar.Domain() + " answered 2"), 1);

    // alice's own calls as the server keeps them, at her own address.
    const std::string address = "sip:alice@" + registrar.Domain();
    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "callListUri": ")" + address + R"("})");
    alice->Account().GetRemoteSettingsManager()->RequestConfiguration(
        lab.BaseUrlW() + L"/dialcraft/userinfo.xml", L"alice", L"alice-secret");
    ASSERT_TRUE(alice->Await([&] { return SubscriptionLines(address + " answered 2") == 1; }, 20s))
        << Diagnostics();
    ASSERT_TRUE(alice->Await(
        [&] {
            return createdIds == CallIds{L"listed", L"listed"} && Shown().size() == 1;
        },
        20s))
        << "the call went with the old subscription and came back with the new one";
    EXPECT_EQ(endedIds, CallIds{L"listed"});
}

}  // namespace
