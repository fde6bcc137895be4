/*
 * Exercises device activation end to end: a manager sends requests to a lab HTTPS server, and the
 * tests compare its status signals, the activation record it keeps and the server's journal of
 * what arrived. A request that is sent reports Pending and, unless cancelled, Completed with the
 * HTTP status and a curl result code; the fixture's listeners collect these in two lists. Tests
 * wait on those lists while turning the loop, so a list should hold no old Completed when a wait
 * begins. The code form needs a requested code first, whereas the password form stands alone.
 */
#include <curl/curl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/account/deviceactivationmanager.h"
#include "engine/http/httpmanager.h"
#include "orliskutils/logging.h"
#include "orliskutils/textconversion.h"
#include "support/labhttps.h"
#include "support/tempdir.h"

using namespace std::chrono_literals;

namespace {

using Manager = mdl::IDeviceActivationManager;

// One signal as it was received. httpStatus is 0 for a dropped connection, and resultCode is a
// curl code that stays 0 when the exchange worked but the server refused.
struct Report {
    Manager::Status status;
    long httpStatus;
    long resultCode;
};

// Device activation against the lab server over HTTPS, on a virtual-time loop.
struct DeviceActivationTest : ::testing::Test, testsupport::LabHttps {
    std::shared_ptr<Manager> manager = mdl::CreateDeviceActivationManager(http);
    std::vector<Report> codeReports, activateReports;
    // Declared after the manager and the lists, both connections are cut before the things their
    // listeners use are destroyed.
    boost::signals2::scoped_connection codeConnection = manager->ConnectRequestCodeStatus(
        [this](Manager& m, Manager::Status s, long status, long code) {
            EXPECT_EQ(&m, manager.get());
            codeReports.push_back({s, status, code});
        });
    boost::signals2::scoped_connection activateConnection =
        manager->ConnectActivateStatus([this](Manager&, Manager::Status s, long status, long code) {
            activateReports.push_back({s, status, code});
        });

    // Real I/O with virtual time moved on between waits, since refused REST calls are retried
    // on timers.
    bool WaitCompleted(const std::vector<Report>& reports) {
        // Looks only at the newest report, so a Completed left over from an earlier request could
        // end the wait too soon; tests that reuse a list clear it.
        auto done = [&] {
            return !reports.empty() && reports.back().status == Manager::StatusCompleted;
        };
        // Each of up to 100 rounds waits at most 300 ms for the report, then moves the timers on
        // by 1 s; a retry due in 3 s of virtual time is thus reached after three rounds. The
        // condition is checked once more at the end because the last advance may have brought the
        // report.
        for (int i = 0; i < 100 && !done(); ++i) {
            if (!loop.RunUntil(done, 300ms)) loop.AdvanceBy(1s);
        }
        return done();
    }
    std::string SentCode(const std::string& uid, const std::string& instance) const {
        const std::string json =
            lab.Admin("GET", "/_admin/activation-code?uid=" + uid + "&instanceId=" + instance);
        // Takes the first string value of a compact JSON reply. In {"code":"123456"} the colon and
        // quote are found at 7, so start is 9; the next quote is at 15, and 15 - 9 = 6 characters
        // give 123456. A space after the colon would break the match.
        const auto start = json.find(":\"") + 2;
        return json.substr(start, json.find('"', start) - start);
    }
    // Asks for a code, then activates with it.
    void ActivateWithCode(const std::wstring& uid) {
        manager->RequestActivationCode(lab.BaseUrlW(), uid, L"inst-1", L"DIALCRAFT");
        // The assertions need a function that returns void, and a failed one leaves only this
        // helper, not the test that called it.
        ASSERT_TRUE(WaitCompleted(codeReports));
        ASSERT_EQ(codeReports.back().httpStatus, 200);
        const std::string code = SentCode(orlisk::ToNarrowString(uid), "inst-1");
        manager->Activate(lab.BaseUrlW(), uid, L"inst-1", L"DIALCRAFT",
                          orlisk::Utf8ToWideString(code), false);
        ASSERT_TRUE(WaitCompleted(activateReports));
    }
};

TEST_F(DeviceActivationTest, ACodeSentToTheUserActivatesTheDevice) {
    ActivateWithCode(L"alice");
    ASSERT_EQ(codeReports.size(), 2u);
    EXPECT_EQ(codeReports[0].status, Manager::StatusPending);
    ASSERT_EQ(activateReports.size(), 2u);
    EXPECT_EQ(activateReports[1].httpStatus, 200);
    EXPECT_EQ(activateReports[1].resultCode, 0);
    // Completed is passed to the listeners, but the stored status is Idle again by the time the
    // wait has returned.
    EXPECT_EQ(manager->GetActivateStatus(), Manager::StatusIdle);
    ASSERT_TRUE(manager->HasActivationInfo());
    const auto info = manager->GetActivationInfo();
    EXPECT_EQ(info.userId, L"alice");
    EXPECT_EQ(info.domain, orlisk::Utf8ToWideString(lab.Domain()));
    EXPECT_EQ(info.baseUrl, lab.BaseUrlW());
    EXPECT_FALSE(info.ticket.empty());

    const auto journal = lab.JournalEntries();
    // Two entries although SentCode also asked the server: its admin call is not journalled.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].method, "GET");
    EXPECT_EQ(journal[0].path, "/api/device/activation");
    EXPECT_EQ(journal[0].query, "uid=alice&instanceId=inst-1&deviceType=DIALCRAFT");
    EXPECT_EQ(journal[1].method, "POST");
    EXPECT_TRUE(journal[1].query.starts_with(
        "uid=alice&instanceId=inst-1&deviceType=DIALCRAFT&activationCode="));
    EXPECT_EQ(journal[1].headers.at("accept"), "application/json");
    EXPECT_TRUE(journal[1].body.empty());
}

TEST_F(DeviceActivationTest, TheUsersNumberWorksAsTheUserName) {
    ActivateWithCode(L"1002");
    // The record holds the user's name as the server knows it, not the number 1002 that was passed
    // in.
    EXPECT_EQ(manager->GetActivationInfo().userId, L"bob");
}

TEST_F(DeviceActivationTest, ThePasswordFormPostsToBasic) {
    manager->Activate(lab.BaseUrlW(), L"alice", L"inst-1", L"DIALCRAFT", L"alice-secret", true);
    ASSERT_TRUE(WaitCompleted(activateReports));
    EXPECT_EQ(activateReports.back().httpStatus, 200);
    EXPECT_TRUE(manager->HasActivationInfo());
    const auto entry = lab.JournalEntries().at(0);
    EXPECT_EQ(entry.path, "/api/device/activation/basic");
    EXPECT_TRUE(entry.query.ends_with("&password=alice-secret"));
}

TEST_F(DeviceActivationTest, RefusalsAreReportedAndKeepNoRecord) {
    struct Case {
        const char* name;
        std::wstring uid, secret;
        bool withPassword;
        long status;
    };
    const std::vector<Case> cases = {
        {"unknown user, code", L"mallory", L"123456", false, 404},
        {"unknown user, password", L"mallory", L"x", true, 404},
        {"wrong password", L"alice", L"wrong", true, 403},
        {"code never sent", L"alice", L"123456", false, 400},
        {"empty code", L"alice", L"", false, 400},
    };
    for (const auto& c : cases) {
        // Empties the list so that the wait below can end only on this case's Completed.
        activateReports.clear();
        manager->Activate(lab.BaseUrlW(), c.uid, L"inst-1", L"DIALCRAFT", c.secret, c.withPassword);
        ASSERT_TRUE(WaitCompleted(activateReports)) << c.name;
        EXPECT_EQ(activateReports.back().httpStatus, c.status) << c.name;
        EXPECT_FALSE(manager->HasActivationInfo()) << c.name;
        EXPECT_EQ(manager->GetActivationInfo().ticket, L"") << c.name;
    }
    manager->RequestActivationCode(lab.BaseUrlW(), L"mallory", L"inst-1", L"DIALCRAFT");
    ASSERT_TRUE(WaitCompleted(codeReports));
    EXPECT_EQ(codeReports.back().httpStatus, 404);
    // A server that refuses the number with 403 (every try: refused REST calls are retried).
    lab.ArmFault(R"({"path": "/api/device/activation", "method": "GET", "status": 403})");
    codeReports.clear();
    manager->RequestActivationCode(lab.BaseUrlW(), L"alice", L"inst-1", L"DIALCRAFT");
    ASSERT_TRUE(WaitCompleted(codeReports));
    EXPECT_EQ(codeReports.back().httpStatus, 403);
    EXPECT_EQ(manager->GetRequestCodeStatus(), Manager::StatusIdle);
}

TEST_F(DeviceActivationTest, ACodeActivatesOnce) {
    ActivateWithCode(L"alice");
    const std::string used = lab.JournalEntries().at(1).query;
    // The code is the last parameter, so it is the text after the last equals sign:
    // "...&activationCode=123456" gives 123456.
    const std::string code = used.substr(used.rfind('=') + 1);
    manager->Activate(lab.BaseUrlW(), L"alice", L"inst-1", L"DIALCRAFT",
                      orlisk::Utf8ToWideString(code), false);
    // Cleared after the call but before the loop turns, which works because the reply arrives
    // through the loop. A Completed raised inside Activate, as for plain HTTP, would be lost here
    // and the wait would fail.
    activateReports.clear();
    ASSERT_TRUE(WaitCompleted(activateReports));
    EXPECT_EQ(activateReports.back().httpStatus, 400);
}

TEST_F(DeviceActivationTest, ServerFaultsAreFailuresAndKeepNoRecord) {
    // The fault path is shorter than the /basic path the password form posts to, so these rows
    // rely on the server matching by prefix. A fault with "times" 1 is used up by one request, and
    // a resultCode of -1 stands for any code but 0.
    struct Case {
        const char* name;
        std::string fault;
        long status;
        long resultCode;
    };
    const std::vector<Case> cases = {
        {"server error", R"({"path": "/api/device/activation", "status": 500, "times": 1})", 500,
         0},
        {"unreadable 200",
         R"({"path": "/api/device/activation", "status": 200, "body": "{\"userId\": \"alice\"", "contentType": "application/json", "times": 1})",
         200, CURLE_WEIRD_SERVER_REPLY},
        {"200 without a domain",
         R"({"path": "/api/device/activation", "status": 200, "body": "{\"userId\":\"a\",\"ticket\":\"t\",\"baseUrl\":\"b\"}", "contentType": "application/json", "times": 1})",
         200, CURLE_WEIRD_SERVER_REPLY},
        {"201 is not the activation reply",
         R"({"path": "/api/device/activation", "status": 201, "body": "{}", "times": 1})", 201,
         CURLE_WEIRD_SERVER_REPLY},
        // Last: every try is dropped, curl's own retry on a fresh connection included.
        {"dropped connection", R"({"path": "/api/device/activation", "drop": true})", 0, -1},
    };
    // A record from an earlier activation goes when a later one fails to give a new one.
    manager->Activate(lab.BaseUrlW(), L"alice", L"inst-1", L"DIALCRAFT", L"alice-secret", true);
    ASSERT_TRUE(WaitCompleted(activateReports));
    ASSERT_TRUE(manager->HasActivationInfo());
    for (const auto& c : cases) {
        lab.ArmFault(c.fault);
        activateReports.clear();
        manager->Activate(lab.BaseUrlW(), L"alice", L"inst-1", L"DIALCRAFT", L"alice-secret", true);
        ASSERT_TRUE(WaitCompleted(activateReports)) << c.name;
        EXPECT_EQ(activateReports.back().httpStatus, c.status) << c.name;
        if (c.resultCode >= 0) {
            EXPECT_EQ(activateReports.back().resultCode, c.resultCode) << c.name;
        } else {
            EXPECT_NE(activateReports.back().resultCode, 0) << c.name;
        }
        // Integer division picks the rows with 200 and 201. For 500 it gives 5 and for the dropped
        // connection 0, so those rows make no demand on the record.
        if (c.status / 100 == 2) {
            EXPECT_FALSE(manager->HasActivationInfo()) << c.name;
        }
    }
}

TEST_F(DeviceActivationTest, SecretsWithSpecialCharactersArriveEscaped) {
    manager->Activate(lab.BaseUrlW(), L"j\u00fcrgen b", L"inst-1", L"DIALCRAFT", L"a&b=c d", true);
    ASSERT_TRUE(WaitCompleted(activateReports));
    const auto entry = lab.JournalEntries().at(0);
    EXPECT_EQ(entry.query,
              "uid=j%C3%BCrgen%20b&instanceId=inst-1&deviceType=DIALCRAFT&password=a%26b%3Dc%20d");
}

TEST_F(DeviceActivationTest, ASecondRequestWhileOneIsOutstandingIsIgnored) {
    manager->RequestActivationCode(lab.BaseUrlW(), L"alice", L"inst-1", L"DIALCRAFT");
    manager->RequestActivationCode(lab.BaseUrlW(), L"alice", L"inst-2", L"DIALCRAFT");
    EXPECT_EQ(manager->GetRequestCodeStatus(), Manager::StatusPending);
    ASSERT_TRUE(WaitCompleted(codeReports));
    // The condition is never true, so the loop runs for the full 500 ms and a stray second request
    // would have time to reach the journal.
    loop.RunUntil([] { return false; }, 500ms);
    EXPECT_EQ(codeReports.size(), 2u) << "one Pending, one Completed";
    EXPECT_EQ(lab.JournalEntries().size(), 1u);
}

TEST_F(DeviceActivationTest, ARequestFromInsideItsOwnReportIsIgnored) {
    auto again = manager->ConnectRequestCodeStatus([this](Manager&, Manager::Status s, long, long) {
        // The manager still counts the request as outstanding while it reports Completed, which is
        // why the nested call has no effect and the journal stays at one entry.
        if (s == Manager::StatusCompleted) {
            manager->RequestActivationCode(lab.BaseUrlW(), L"alice", L"inst-1", L"DIALCRAFT");
        }
    });
    manager->RequestActivationCode(lab.BaseUrlW(), L"alice", L"inst-1", L"DIALCRAFT");
    ASSERT_TRUE(WaitCompleted(codeReports));
    loop.RunUntil([] { return false; }, 500ms);
    again.disconnect();
    EXPECT_EQ(lab.JournalEntries().size(), 1u);
    EXPECT_EQ(manager->GetRequestCodeStatus(), Manager::StatusIdle);
}

TEST_F(DeviceActivationTest, ACancelledRequestReportsNothing) {
    lab.ArmFault(R"({"path": "/api/device/activation", "delayMs": 300})");
    manager->Activate(lab.BaseUrlW(), L"alice", L"inst-1", L"DIALCRAFT", L"alice-secret", true);
    manager->CancelActivate();
    EXPECT_EQ(manager->GetActivateStatus(), Manager::StatusIdle);
    // Waits well past the server's 300 ms delay, so a reply that still got through would show up
    // as a second report.
    loop.RunUntil([] { return false; }, 1500ms);
    ASSERT_EQ(activateReports.size(), 1u);
    EXPECT_EQ(activateReports[0].status, Manager::StatusPending);
    EXPECT_FALSE(manager->HasActivationInfo());
}

TEST_F(DeviceActivationTest, PlainHttpIsRefusedBeforeAnythingIsSent) {
    std::wstring plain = lab.BaseUrlW();
    plain.replace(0, 5, L"http");
    manager->Activate(plain, L"alice", L"inst-1", L"DIALCRAFT", L"alice-secret", true);
    // No wait is needed: the refusal comes inside Activate, as a single Completed with no Pending
    // before it.
    ASSERT_EQ(activateReports.size(), 1u);
    EXPECT_EQ(activateReports[0].status, Manager::StatusCompleted);
    EXPECT_EQ(activateReports[0].resultCode, CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_EQ(manager->GetActivateStatus(), Manager::StatusIdle);
    loop.RunUntil([] { return false; }, 300ms);
    EXPECT_TRUE(lab.JournalEntries().empty());
}

TEST_F(DeviceActivationTest, NeitherTheSecretNorTheGrantedTicketReachesTheLog) {
    testsupport::TempDir logs;
    auto logging = orlisk::Logging::Instance();
    logging->EnableFileOutput(logs.Path().wstring(), L"activation");
    manager->RequestActivationCode(lab.BaseUrlW(), L"alice", L"inst-1", L"DIALCRAFT");
    ASSERT_TRUE(WaitCompleted(codeReports));
    const std::string code = SentCode("alice", "inst-1");
    manager->Activate(lab.BaseUrlW(), L"alice", L"inst-1", L"DIALCRAFT",
                      orlisk::Utf8ToWideString(code), false);
    ASSERT_TRUE(WaitCompleted(activateReports));
    manager->Activate(lab.BaseUrlW(), L"alice", L"inst-1", L"DIALCRAFT", L"alice-secret", true);
    activateReports.clear();
    ASSERT_TRUE(WaitCompleted(activateReports));
    ASSERT_TRUE(manager->HasActivationInfo());
    logging->Close();
    std::string text;
    for (const auto& file : std::filesystem::directory_iterator(logs.Path())) {
        std::ifstream in(file.path());
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Shows that the log holds the step that handles the reply; the absence checks below would
    // also pass on an empty log.
    EXPECT_NE(text.find("DeviceActivationManager::KeepRecord: resp:"), std::string::npos)
        << "logging was on";
    EXPECT_EQ(text.find("alice-secret"), std::string::npos);
    // The code is looked for together with its parameter name, so the same characters elsewhere in
    // the log do not count.
    EXPECT_EQ(text.find("activationCode=" + code), std::string::npos);
    EXPECT_EQ(text.find(orlisk::ToNarrowString(manager->GetActivationInfo().ticket)),
              std::string::npos);
}

TEST(EnsureHttpsScheme, AddsTheSchemeOnlyWhereNoneIsNamed) {
    EXPECT_EQ(mdl::EnsureHttpsScheme(L"pbx.example:8443"), L"https://pbx.example:8443");
    EXPECT_EQ(mdl::EnsureHttpsScheme(L"https://pbx.example"), L"https://pbx.example");
    EXPECT_EQ(mdl::EnsureHttpsScheme(L"http://pbx.example"), L"http://pbx.example");
    // Starting with the letters http and holding :// further on is not enough: httpbin.example is
    // a host here, and the :// belongs to the path.
    EXPECT_EQ(mdl::EnsureHttpsScheme(L"httpbin.example/a://b"), L"https://httpbin.example/a://b");
}

}  // namespace
