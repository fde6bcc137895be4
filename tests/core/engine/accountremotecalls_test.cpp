// The signed-in account's remote calls against the lab's presence server, which is the
// account's SIP proxy here: alice's desk phone (SIPp) publishes its call's dialog state and
// kamailio's presence_dialoginfo notifies the account's "myCalls" subscription.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/iremotecallchannel.h"
#include "engine/core/iremotecallmanager.h"
#include "engine/core/useraccountevent.h"
#include "orliskutils/textconversion.h"
#include "signinfixture.h"
#include "support/childprocess.h"
#include "support/kamailiopresenceserver.h"
#include "support/sippserver.h"

namespace {

using namespace std::chrono_literals;
using Call = std::shared_ptr<mdl::IRemoteCallChannel>;

// Signs the account in through the presence server, so the dialog state a phone publishes there
// can reach the account's remote call manager.
struct AccountRemoteCallsTest : signin::SignInTest {
    void SetUp() override {
        // The proxy setting has to be seeded before the sign-in below, which goes through that
        // server.
        settings->Seed(L"general/test-mode-proxy", orlisk::Utf8ToWideString(presence.Proxy()));
        ASSERT_TRUE(SignInWithoutGruuAndAwait()) << account->GetStateName() << "\n"
                                                 << presence.Process().LogTail();
    }

    testsupport::KamailioPresenceServer presence;
};

TEST_F(AccountRemoteCallsTest, TheDeskPhonesCallAppearsRingsConnectsAndEnds) {
    mdl::IRemoteCallManager* calls = account->GetRemoteCallManager();
    ASSERT_NE(calls, nullptr);
    std::vector<Call> created;
    std::vector<std::wstring> statuses;
    int ended = 0;
    // The status at creation is recorded first, so the update handler finds statuses non-empty
    // when it calls back().
    auto onCreated = calls->ConnectOnRemoteCallCreated([&](const Call& call) {
        created.push_back(call);
        statuses.push_back(call->GetStatusText());
        // The slot holds a raw pointer because a shared one, stored in the call's own signal,
        // would keep the call alive; created owns it meanwhile.
        call->ConnectUpdated([&statuses, raw = call.get()] {
            // Updates that leave the text unchanged are dropped: Ringing, Ringing, Connected is
            // recorded as Ringing, Connected.
            if (statuses.back() != raw->GetStatusText()) statuses.push_back(raw->GetStatusText());
        });
    });
    auto onEnded = calls->ConnectOnRemoteCallTerminated([&](const Call&) { ++ended; });
    // The phone starts only after both handlers are connected, so its call cannot appear
    // unobserved.
    testsupport::ChildProcess desk(testsupport::ChildProcess::Options{
        .argv =
            testsupport::SippClientArguments(SIPP_SCENARIO_DIR "/publish_dialog_info_uac.xml",
                                             presence.TcpPort(), "alice", presence.Domain(), 30s),
        .workingDirectory = dir.Path(),
        .logFile = dir.Path() / "sipp-desk.log"});
    ASSERT_TRUE(Await([&] { return ended == 1; }))
        << testing::PrintToString(statuses) << presence.Process().LogTail();
    // SIPp exits with 0 only when its scenario succeeded.
    EXPECT_EQ(desk.Wait(20s), 0);
    ASSERT_EQ(created.size(), 1u);
    const Call& call = created.front();
    // rfind from position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(call->GetCallId().rfind(L"desk-call-", 0), 0u) << call->GetCallId();
    EXPECT_EQ(statuses, (std::vector<std::wstring>{L"Ringing", L"Connected", L"Disconnected"}));
    EXPECT_EQ(call->GetFromAnswerPlace(), L"desktop");
    EXPECT_EQ(call->GetToNumber(), L"bob@" + orlisk::Utf8ToWideString(presence.Domain()));
    EXPECT_TRUE(call->IsFromUser());
    // The manager no longer lists the ended call, though created still holds it for the checks
    // above.
    EXPECT_TRUE(calls->GetRemoteCalls().empty());
}

}  // namespace
