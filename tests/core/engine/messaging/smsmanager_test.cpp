// SMS through the lab server's send-SMS address over TLS, in alice's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/messaging/smsmanager.h"
#include "engine/remotesettings/remotesettings.h"
#include "support/fakeuseraccount.h"
#include "support/labhttps.h"
#include "support/memorysettingsmanager.h"

namespace {

using namespace std::chrono_literals;

// Sends SMS through SmsManager to a lab server and compares each outcome as a pair of HTTP status
// and response code. A test first calls Provision() to give the account its send address, then
// starts the service, sends, and waits in Await() until the callbacks have filled in the results.
// The lab's journal shows what really arrived, and armed faults make it answer wrongly or late.
// Start, Stop and the running signal are covered as well, including a stop while a request is
// under way.
struct Result {
    long status;
    SmsResponseCode code;
    bool operator==(const Result&) const = default;
};

// GoogleTest uses this to print a failed comparison; without it the message would show only the
// raw bytes.
std::ostream& operator<<(std::ostream& out, const Result& r) {
    return out << "(" << r.status << ", " << r.code << ")";
}

// LabHttps is a base class, so its lab and HTTP client exist before the members. These are built
// in the order they are declared: account needs settings, sms needs account, and the running
// signal's connection needs both sms and the vector it fills.
struct SmsManagerTest : ::testing::Test, testsupport::LabHttps {
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{http, settings};
    mdl::SmsManager sms{account, account};
    std::vector<bool> running;
    boost::signals2::scoped_connection onRunning =
        sms.ConnectRunningChanged([this](bool r) { running.push_back(r); });

    SmsManagerTest() {
        settings.Seed(L"/server/address", lab.BaseUrlW());
        settings.Seed(L"/server/user-pwd", L"alice-secret");
    }
    // Stops the service while the account, the settings and the lab are all still alive.
    ~SmsManagerTest() override { sms.ForceStop(); }

    // An empty url leaves the send-sms-url element out altogether, which stands for an account
    // without SMS. The url goes in unescaped, so it must not contain XML special characters.
    void Provision(const std::string& url) {
        account.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
            "<user-info><user-settings><user-id>alice</user-id></user-settings>"
            "<sip-server-settings><domain>" +
            lab.Domain() + "</domain></sip-server-settings><configuration-settings>" +
            (url.empty() ? "" : "<send-sms-url>" + url + "</send-sms-url>") +
            "</configuration-settings></user-info>"));
    }
    // Waits in real time for `done`, moving virtual time on whenever nothing arrives, so that the
    // HTTP layer's timers run.
    bool Await(const std::function<bool()>& done) {
        // The limit is in real time because the lab is a separate process. Each round waits up to
        // 150 ms for an arrival and then moves the virtual clock by 50 ms.
        const auto deadline = std::chrono::steady_clock::now() + 40s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (loop.RunUntil(done, 150ms)) return true;
            loop.AdvanceBy(50ms);
        }
        // The last step of the virtual clock may have completed the work just as the limit passed,
        // so the condition is checked once more.
        return done();
    }
    // Sends to each recipient and waits for every result, in the order sent.
    std::vector<Result> SendAll(const std::vector<std::wstring>& recipients,
                                const std::wstring& text = L"hello") {
        // Sized before sending, so each callback writes to its own fixed slot. The results
        // therefore follow the order of sending, whichever answer comes first.
        std::vector<std::optional<Result>> results(recipients.size());
        // A scoped connection disconnects when destroyed, so these must live until the wait is
        // over. Declared after the results, they go first, and a late answer cannot write to a
        // vector that is gone.
        std::vector<boost::signals2::scoped_connection> connections;
        for (std::size_t i = 0; i < recipients.size(); ++i) {
            connections.emplace_back(
                sms.SendSms(recipients[i], text, [&results, i](long status, SmsResponseCode code) {
                    results[i] = Result{status, code};
                }));
        }
        const auto all = [&] {
            for (const auto& r : results)
                if (!r) return false;
            return true;
        };
        EXPECT_TRUE(Await(all));
        std::vector<Result> out;
        // A recipient without a result shows as status -1, which no HTTP answer has, so a timeout
        // is visible in the comparison.
        for (const auto& r : results) out.push_back(r.value_or(Result{-1, FAILED_TO_SEND}));
        return out;
    }
    // Requests without an Authorization header are left out, so the tests count only those sent
    // with credentials.
    std::vector<testsupport::LabServerProcess::JournalEntry> Posts() {
        std::vector<testsupport::LabServerProcess::JournalEntry> out;
        for (auto& e : lab.JournalEntriesUnder("/api/sms"))
            if (e.method == "POST" && e.headers.count("authorization")) out.push_back(e);
        return out;
    }
};

TEST_F(SmsManagerTest, ThreeRecipientsOneRefused) {
    Provision(lab.BaseUrl() + "/api/sms");
    sms.Start();
    ASSERT_TRUE(sms.IsRunning());
    // The lab refuses "12" in the body of a 200 answer, so the status alone does not tell whether
    // a message was taken. The refusal leaves the other two recipients unaffected.
    EXPECT_EQ(SendAll({L"+46701111", L"12", L"+46702222"}),
              (std::vector<Result>{{200, OK}, {200, INVALID_NUMBER}, {200, OK}}));
    const auto posts = Posts();
    ASSERT_EQ(posts.size(), 3u);
    // The three requests run side by side, so the lab may take them in any order.
    const auto first = std::find_if(posts.begin(), posts.end(), [](const auto& post) {
        return post.body.find("<message to=\"+46701111\">hello</message>") != std::string::npos;
    });
    // Has to stop the test on failure, because the next line dereferences the iterator.
    ASSERT_NE(first, posts.end());
    EXPECT_EQ(first->headers.at("content-type"), "text/xml");
}

TEST_F(SmsManagerTest, TheLabsRulesAndTheSender) {
    Provision(lab.BaseUrl() + "/api/sms");
    sms.Start();
    std::optional<Result> result;
    // 161 characters are one more than a single plain SMS holds, and the lab answers
    // MAX_LENGTH_EXCEEDED.
    auto connection = sms.SendSms(L"+46703333", std::wstring(161, L'x'), L"+46701001",
                                  [&](long s, SmsResponseCode c) {
                                      result = Result{s, c};
                                  });
    EXPECT_FALSE(result) << "never inside the call";
    ASSERT_TRUE(Await([&] { return result.has_value(); }));
    EXPECT_EQ(*result, (Result{200, MAX_LENGTH_EXCEEDED}));
    EXPECT_NE(Posts().back().body.find("from=\"+46701001\""), std::string::npos);
}

TEST_F(SmsManagerTest, FaultsOfTheServerAreFailures) {
    Provision(lab.BaseUrl() + "/api/sms");
    sms.Start();
    const std::string ns = "http://www.orlisk.com/orlisk-sms";
    const auto fault = [](int status, const std::string& body) {
        std::string escaped;
        // Only double quotes are escaped for the JSON string, so a body given here must not
        // contain backslashes or line breaks.
        for (char c : body) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
        return "{\"path\": \"/api/sms\", \"status\": " + std::to_string(status) + ", \"body\": \"" +
               escaped + "\", \"contentType\": \"text/xml\", \"times\": 1}";
    };
    struct Case {
        std::string fault;
        Result result;
    };
    // An error status outweighs an OK in the body. With a success status the body decides: empty,
    // foreign or misspelt answers count as failures, and 201 is read just like 200.
    const Case cases[] = {
        {fault(500, "<sms-response xmlns=\"" + ns + "\">OK</sms-response>"), {500, FAILED_TO_SEND}},
        {fault(200, ""), {200, FAILED_TO_SEND}},
        {fault(200, "<sms-response xmlns=\"http://example.com/x\">OK</sms-response>"),
         {200, FAILED_TO_SEND}},
        {fault(200, "<sms-response xmlns=\"" + ns + "\">ok</sms-response>"), {200, FAILED_TO_SEND}},
        {fault(201, "<sms-response xmlns=\"" + ns + "\">NO_SMS_PROVIDER</sms-response>"),
         {201, NO_SMS_PROVIDER}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Each fault is armed for one request and each round sends one message, so no fault is
        // left over for the next case.
        lab.ArmFault(c.fault);
        EXPECT_EQ(SendAll({L"+46701111"}), std::vector<Result>{c.result});
    }
}

// Credentials go only to https: over plain http the lab sees no Authorization and refuses.
TEST_F(SmsManagerTest, CredentialsNeverGoToAPlainAddress) {
    Provision(lab.PlainBaseUrl() + "/api/sms");
    sms.Start();
    EXPECT_EQ(SendAll({L"+46701111"}), std::vector<Result>{(Result{401, FAILED_TO_SEND})});
    const auto entries = lab.JournalEntriesUnder("/api/sms");
    // Without an entry the loop below would check nothing and the test would pass for no reason.
    ASSERT_FALSE(entries.empty());
    for (const auto& e : entries) EXPECT_EQ(e.headers.count("authorization"), 0u);
}

TEST_F(SmsManagerTest, RunsOnlyWithAnAddressAndAStopSilencesWhatIsInFlight) {
    // Without an address Start() leaves the service stopped and does not signal a change.
    Provision("");
    sms.Start();
    EXPECT_FALSE(sms.IsRunning());
    EXPECT_TRUE(running.empty());
    // Written out instead of using EXPECT_THROW because the message is checked too.
    try {
        sms.SendSms(L"+46701111", L"hi", [](long, SmsResponseCode) {});
        ADD_FAILURE() << "sent while not running";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The SMS Manager is not running");
    }
    // Stopping a service that never ran must not signal either: after the next Start() the list
    // holds just one true.
    sms.Stop();
    Provision(lab.BaseUrl() + "/api/sms");
    sms.Start();
    EXPECT_EQ(running, std::vector<bool>{true});

    // The half-second delay keeps the answer outstanding while Stop() is called.
    lab.ArmFault(R"({"path": "/api/sms", "delayMs": 500, "times": 1})");
    bool called = false;
    auto connection =
        sms.SendSms(L"+46701111", L"hi", [&](long, SmsResponseCode) { called = true; });
    sms.Stop();
    // The repeated stop changes nothing, so false is recorded once.
    sms.Stop();
    EXPECT_EQ(running, (std::vector<bool>{true, false}));
    // Waits 1.5 s, well beyond the 500 ms delay, to give a wrongly delivered answer time to show.
    // Running out of time is the expected end, so the result of Await() is not checked.
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    Await([&] { return called || std::chrono::steady_clock::now() > until; });
    EXPECT_FALSE(called);
}

}  // namespace
