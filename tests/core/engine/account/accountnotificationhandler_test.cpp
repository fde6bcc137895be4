#include <any>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/account/accountnotificationhandler.h"
#include "engine/core/notificationbase.h"
#include "engine/core/notificationcentre.h"

namespace {

using Headers = std::list<std::wstring>;

std::shared_ptr<mdl::NotificationBase> HttpCompleted(std::any code, Headers headers) {
    std::map<std::wstring, std::any> details;
    details[L"responseCode"] = std::move(code);
    details[L"headers"] = std::move(headers);
    return std::make_shared<mdl::NotificationBase>(L"HTTP_REQUEST_COMPLETED_EVENT", details);
}

struct AccountNotificationHandlerTest : ::testing::Test {
    mdl::NotificationCentre centre;
    std::vector<mdl::SignOutCondition> signOuts;
    mdl::AccountNotificationHandler handler{
        centre, [this](const mdl::SignOutCondition& c) { signOuts.push_back(c); }};
};

TEST_F(AccountNotificationHandlerTest, A403WithAWarningOfTheServerSignsOut) {
    struct Case {
        const char* name;
        std::any code;
        Headers headers;
        bool signsOut;
        mdl::SignOutReason reason;
        std::wstring warningCode, agent, text;
    };
    using R = mdl::SignOutReason;
    const std::vector<Case> cases = {
        {"the first sign-out warning decides, after an unrelated one",
         403L,
         {L"HTTP/1.1 403 Forbidden", L"Warning: 399 proxy something else",
          L"Warning: 702 srv1 password expired"},
         true,
         R::kPasswordExpired,
         L"702",
         L"srv1",
         L"password expired"},
        {"701 before 702",
         403L,
         {L"Warning: 701 a disabled", L"Warning: 702 b expired"},
         true,
         R::kUserDisabled,
         L"701",
         L"a",
         L"disabled"},
        {"lower-case name, no blank after the colon",
         403,
         {L"warning:701 lab off"},
         true,
         R::kUserDisabled,
         L"701",
         L"lab",
         L"off"},
        {"quotes kept, blanks collapsed",
         403L,
         {L"Warning:  702   lab \"user   gone\""},
         true,
         R::kPasswordExpired,
         L"702",
         L"lab",
         L"\"user gone\""},
        {"code and agent only", 403L, {L"Warning: 701 lab"}, false, {}, L"", L"", L""},
        {"401 with 701", 401L, {L"Warning: 701 lab text"}, false, {}, L"", L"", L""},
        {"500 with 701", 500L, {L"Warning: 701 lab text"}, false, {}, L"", L"", L""},
        {"another header named like it", 403L, {L"X-Warning: 701 a b"}, false, {}, L"", L"", L""},
        {"a code of the wrong type",
         std::string("403"),
         {L"Warning: 701 a b"},
         false,
         {},
         L"",
         L"",
         L""},
    };
    for (const auto& c : cases) {
        signOuts.clear();
        centre.Post(HttpCompleted(c.code, c.headers));
        if (!c.signsOut) {
            EXPECT_TRUE(signOuts.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(signOuts.size(), 1u) << c.name;
        EXPECT_EQ(signOuts[0].reason, c.reason) << c.name;
        EXPECT_EQ(signOuts[0].warningCode, c.warningCode) << c.name;
        EXPECT_EQ(signOuts[0].warningAgent, c.agent) << c.name;
        EXPECT_EQ(signOuts[0].warningText, c.text) << c.name;
    }
}

TEST_F(AccountNotificationHandlerTest, ACompletionWithoutHeadersIsNoCondition) {
    std::map<std::wstring, std::any> details{{L"responseCode", 403L}};
    centre.Post(std::make_shared<mdl::NotificationBase>(L"HTTP_REQUEST_COMPLETED_EVENT", details));
    centre.Post(std::make_shared<mdl::NotificationBase>(L"HTTP_REQUEST_COMPLETED_EVENT"));
    EXPECT_TRUE(signOuts.empty());
}

TEST_F(AccountNotificationHandlerTest, PresenceRefusedForADisabledUserSignsOut) {
    centre.Post(std::make_shared<mdl::NotificationBase>(L"PRESENTITY_TERMINATED_USER_DISABLED"));
    ASSERT_EQ(signOuts.size(), 1u);
    EXPECT_EQ(signOuts[0].reason, mdl::SignOutReason::kUserDisabled);
    EXPECT_EQ(signOuts[0].warningCode, L"701");
    EXPECT_EQ(signOuts[0].warningAgent, L"");
    EXPECT_EQ(signOuts[0].warningText, L"");
}

TEST_F(AccountNotificationHandlerTest, ServiceNodeRestartsAreOnlyLogged) {
    std::map<std::string, std::any> complete{{"responseCode", 503},
                                             {"reason", std::wstring(L"restart")},
                                             {"subscriptionAor", std::string("sip:a@b")}};
    std::map<std::string, std::any> partial{{"reason", std::wstring(L"restart")}};
    for (const auto& value : {complete, partial}) {
        centre.Post(std::make_shared<mdl::NotificationBase>(
            L"SUBSCRIPTION_SERVICENODE_RESTART_DETECTED", value));
    }
    centre.Post(std::make_shared<mdl::NotificationBase>(L"SOMETHING_ELSE", 42));
    EXPECT_TRUE(signOuts.empty());
}

}  // namespace
