// The signed-in account's message-waiting service against the lab's presence server, which is
// the account's SIP proxy here: a voicemail system (SIPp) publishes the mailbox summary and
// kamailio's presence_mwi notifies the account's subscription.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/messaging/mwimanager.h"
#include "orliskutils/textconversion.h"
#include "signinfixture.h"
#include "support/childprocess.h"
#include "support/kamailiopresenceserver.h"
#include "support/sippserver.h"

namespace {

using namespace std::chrono_literals;

struct AccountMessagingTest : signin::SignInTest {
    void SetUp() override {
        settings->Seed(L"general/test-mode-proxy", orlisk::Utf8ToWideString(presence.Proxy()));
        ASSERT_TRUE(SignInAndAwait()) << account->GetStateName() << "\n"
                                      << presence.Process().LogTail();
        // This server sends its NOTIFYs straight to the subscriber's Contact, without looking a
        // GRUU up in its location table.
        account->GetUserProfile()->setGruuEnabled(false);
    }

    std::vector<int> Counts() {
        std::vector<int> out;
        for (auto get : {&mdl::IMwiManager::GetVoiceMessages, &mdl::IMwiManager::GetFaxMessages}) {
            mdl::MessageCount count;
            (mwi.*get)(count);
            out.push_back(count.newCount);
            out.push_back(count.oldCount);
        }
        return out;
    }

    testsupport::KamailioPresenceServer presence;
    mdl::MwiManager mwi{account.get()};
};

TEST_F(AccountMessagingTest, PublishedSummariesReachTheCountsAndMissingClassesKeepTheirs) {
    int updates = 0;
    int ended = 0;
    boost::signals2::scoped_connection onUpdated = mwi.ConnectMessagesUpdated([&] { ++updates; });
    boost::signals2::scoped_connection onEnded = mwi.ConnectMessagesTerminated([&] { ++ended; });
    mwi.Start();
    auto sipp = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
        .argv =
            testsupport::SippClientArguments(SIPP_SCENARIO_DIR "/publish_message_summary_uac.xml",
                                             presence.TcpPort(), "alice", presence.Domain(), 30s),
        .workingDirectory = dir.Path(),
        .logFile = dir.Path() / "sipp-publish.log"});
    ASSERT_TRUE(Await([&] {
        return Counts() == std::vector<int>{2, 8, 0, 0};
    })) << testing::PrintToString(Counts())
        << presence.Process().LogTail();
    ASSERT_TRUE(Await([&] {
        return Counts() == std::vector<int>{2, 8, 1, 0};
    })) << testing::PrintToString(Counts())
        << presence.Process().LogTail();
    EXPECT_EQ(sipp->Wait(20s), 0);
    EXPECT_GE(updates, 2);
    EXPECT_EQ(ended, 0);

    mwi.Stop();
    EXPECT_EQ(Counts(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(ended, 1);
}

}  // namespace
