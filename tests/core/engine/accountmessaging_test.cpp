// The signed-in account's message-waiting service against the lab's presence server, which is
// the account's SIP proxy here: a voicemail system (SIPp) publishes the mailbox summary and
// kamailio's presence_mwi notifies the account's subscription.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/useraccountevent.h"
#include "engine/messaging/mwimanager.h"
#include "orliskutils/textconversion.h"
#include "signinfixture.h"
#include "support/childprocess.h"
#include "support/kamailiopresenceserver.h"
#include "support/sippserver.h"

namespace {

using namespace std::chrono_literals;

// Signs in through the presence server and watches mailbox counts change as SIPp publishes
// summaries. One test drives a manager the fixture builds for itself, with explicit Start and
// Stop; the other watches the account's own, which follows sign-in and sign-out. Both read the
// counts through the same helper, and both expect zeros and a single termination signal at the
// end.
struct AccountMessagingTest : signin::SignInTest {
    void SetUp() override {
        // Has to be in the settings before the sign-in below, which goes through this proxy.
        settings->Seed(L"general/test-mode-proxy", orlisk::Utf8ToWideString(presence.Proxy()));
        ASSERT_TRUE(SignInWithoutGruuAndAwait()) << account->GetStateName() << "\n"
                                                 << presence.Process().LogTail();
    }

    std::vector<int> Counts() { return Counts(mwi); }
    // Flattens the counts to new and old voice, then new and old fax: {2, 8, 1, 0} means 2 new and
    // 8 old voice messages, 1 new fax and no old one.
    static std::vector<int> Counts(mdl::IMwiManager& manager) {
        std::vector<int> out;
        for (auto get : {&mdl::IMwiManager::GetVoiceMessages, &mdl::IMwiManager::GetFaxMessages}) {
            mdl::MessageCount count;
            (manager.*get)(count);
            out.push_back(count.newCount);
            out.push_back(count.oldCount);
        }
        return out;
    }

    // Publishes alice's mailbox summaries, then changes them (the scenario's two PUBLISHes).
    std::unique_ptr<testsupport::ChildProcess> PublishSummaries() {
        // Returns while SIPp is still running, so the test can serve the loop meanwhile. The
        // caller keeps the process and checks its exit code later.
        return std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = testsupport::SippClientArguments(
                SIPP_SCENARIO_DIR "/publish_message_summary_uac.xml", presence.TcpPort(), "alice",
                presence.Domain(), 30s),
            .workingDirectory = dir.Path(),
            .logFile = dir.Path() / "sipp-publish.log"});
    }

    testsupport::KamailioPresenceServer presence;
    // Holds a plain pointer to the account. As a member of the derived fixture it is destroyed
    // before the base's account.
    mdl::MwiManager mwi{account.get()};
};

TEST_F(AccountMessagingTest, PublishedSummariesReachTheCountsAndMissingClassesKeepTheirs) {
    int updates = 0;
    int ended = 0;
    // Both signals are connected before Start, so nothing the service reports is missed.
    boost::signals2::scoped_connection onUpdated = mwi.ConnectMessagesUpdated([&] { ++updates; });
    boost::signals2::scoped_connection onEnded = mwi.ConnectMessagesTerminated([&] { ++ended; });
    mwi.Start();
    auto sipp = PublishSummaries();
    // The first state is awaited on its own, so that the next wait proves a change: new faxes go
    // from 0 to 1 while the voice counts stay at 2 and 8.
    ASSERT_TRUE(Await([&] {
        return Counts() == std::vector<int>{2, 8, 0, 0};
    })) << testing::PrintToString(Counts())
        << presence.Process().LogTail();
    ASSERT_TRUE(Await([&] {
        return Counts() == std::vector<int>{2, 8, 1, 0};
    })) << testing::PrintToString(Counts())
        << presence.Process().LogTail();
    EXPECT_EQ(sipp->Wait(20s), 0);
    // A lower bound, one update for each state awaited; repeated notifications do no harm.
    EXPECT_GE(updates, 2);
    // Shows that the one termination counted below comes from Stop.
    EXPECT_EQ(ended, 0);

    mwi.Stop();
    // Read without waiting: Stop must have cleared the counts and signalled by the time it
    // returns.
    EXPECT_EQ(Counts(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(ended, 1);
}

// The account runs its own message-waiting service from sign-in to sign-out.
TEST_F(AccountMessagingTest, TheAccountsServiceFollowsTheMailboxUntilSignOut) {
    // No Start here, since signing in has already started this one; the fixture's mwi stays
    // unused.
    mdl::IMwiManager* own = account->GetMwiManager();
    ASSERT_NE(own, nullptr);
    ASSERT_NE(account->GetQueueManager(), nullptr);
    int ended = 0;
    boost::signals2::scoped_connection onEnded = own->ConnectMessagesTerminated([&] { ++ended; });
    auto sipp = PublishSummaries();
    ASSERT_TRUE(Await([&] {
        return Counts(*own) == std::vector<int>{2, 8, 1, 0};
    })) << testing::PrintToString(Counts(*own))
        << presence.Process().LogTail();
    EXPECT_EQ(sipp->Wait(20s), 0);

    ASSERT_TRUE(SignOutAndAwait()) << account->GetStateName();
    // The manager is still read after the sign-out, so the pointer has to outlast the session.
    EXPECT_EQ(Counts(*own), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(ended, 1);
}

}  // namespace
