#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/account/accountnotificationhandler.h"
#include "engine/core/notificationcentre.h"
#include "engine/http/httpmanager.h"
#include "engine/rest/apirequestqueue.h"
#include "engine/rest/iapirequest.h"
#include "support/labhttps.h"

using namespace std::chrono_literals;

namespace {

// Any REST call the server refuses with 403 and a Warning 701/702 reaches the account as a
// sign-out condition, through the process's notification centre.
struct AccountNotificationsTest : ::testing::Test, testsupport::LabHttps {
    std::shared_ptr<mdl::qmxapi::IApiRequestQueue> queue = mdl::qmxapi::MakeApiRequestQueue(http);
    std::vector<mdl::SignOutCondition> signOuts;
    mdl::AccountNotificationHandler handler{
        *mdl::NotificationCentre::Instance(),
        [this](const mdl::SignOutCondition& c) { signOuts.push_back(c); }};

    long Call(const std::string& path) {
        long result = -1;
        auto request =
            queue->CreateRequest(lab.BaseUrlW() + std::wstring(path.begin(), path.end()));
        request->ConnectOnCompleted([&](std::shared_ptr<mdl::qmxapi::IApiRequest>&, long status,
                                        long,
                                        std::shared_ptr<mdl::IHttpRequest>) { result = status; });
        request->Get();
        // A 403 is retried on timers: virtual time moves on between waits for the replies.
        for (int i = 0; i < 100 && result == -1; ++i) {
            if (!loop.RunUntil([&] { return result != -1; }, 300ms)) loop.AdvanceBy(1s);
        }
        return result;
    }
};

TEST_F(AccountNotificationsTest, ARefusedRestCallWithWarning702SignsOutForAnExpiredPassword) {
    lab.ArmFault(
        R"({"path": "/test/area/CONTACT", "status": 403, "headers": {"Warning": "702 lab \"password expired\""}, "times": 1})");
    EXPECT_EQ(Call("/test/area/CONTACT/list"), 403);
    ASSERT_EQ(signOuts.size(), 1u);
    EXPECT_EQ(signOuts[0].reason, mdl::SignOutReason::kPasswordExpired);
    EXPECT_EQ(signOuts[0].warningCode, L"702");
    EXPECT_EQ(signOuts[0].warningAgent, L"lab");
    EXPECT_EQ(signOuts[0].warningText, L"\"password expired\"");
}

TEST_F(AccountNotificationsTest, OnlyA403WithTheServersWarningCounts) {
    lab.ArmFault(
        R"({"path": "/test/area/CALLS", "status": 401, "headers": {"Warning": "701 lab disabled"}, "times": 1})");
    EXPECT_EQ(Call("/test/area/CALLS"), 401);
    EXPECT_EQ(Call("/test/area/CALLS"), 403) << "the lab's own refusal of a missing ticket";
    EXPECT_TRUE(signOuts.empty());
    lab.ArmFault(
        R"({"path": "/dialcraft/userinfo.xml", "status": 403, "headers": {"Warning": "701 lab \"user disabled\""}, "times": 1})");
    Call("/dialcraft/userinfo.xml?version=1.0.0.0");  // retried once refused: the lab's 401 ends it
    ASSERT_EQ(signOuts.size(), 1u);
    EXPECT_EQ(signOuts[0].reason, mdl::SignOutReason::kUserDisabled);
}

}  // namespace
