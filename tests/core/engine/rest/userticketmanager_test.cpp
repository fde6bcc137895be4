#include "engine/rest/userticketmanager.h"

#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/settingschangeset.h"
#include "engine/http/certstore.h"
#include "engine/http/httpmanager.h"
#include "engine/http/ihttprequest.h"
#include "engine/http/serverorigins.h"
#include "engine/rest/apirequestqueue.h"
#include "engine/rest/iapirequest.h"
#include "engine/rest/ticketcredential.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/urlescape.h"
#include "support/labhttps.h"
#include "support/memorysettingsmanager.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"

using namespace std::chrono_literals;

namespace {

constexpr int kTicketCalls = 1;
constexpr int kTicketContact = 3;
constexpr int kSms = 7;

// The account's tickets from the lab's ticket API, on a virtual-time loop. The account is alice
// unless a test says otherwise.
struct UserTicketManagerTest : ::testing::Test, testsupport::LabHttps {
    testsupport::MemorySettingsManager settings;
    mdl::ServerOrigins origins{settings};
    std::unique_ptr<mdl::UserTicketManager> tickets;
    std::vector<std::pair<long, long>> reports;
    mdl::IUserTicketManager::Connection listening;

    UserTicketManagerTest() {
        settings.Seed(L"/server/address", lab.BaseUrlW());
        settings.Seed(L"/server/user-pwd", L"alice-secret");
        settings.Seed(L"/server/instance", L"<install-7>");
        tickets = std::make_unique<mdl::UserTicketManager>(http, settings, origins);
        tickets->SetAccount(L"alice", Domain(), lab.BaseUrlW() + L"/tickets");
        listening = tickets->ConnectOnTicketsFetched(
            [this](long s, long c) { reports.emplace_back(s, c); });
    }

    std::wstring Domain() const { return orlisk::Utf8ToWideString(lab.Domain()); }
    std::wstring Stored(const std::wstring& api) const {
        return settings.GetString(L"/configuration/tickets/" + api, L"-");
    }

    bool FetchAndWait() {
        const auto before = reports.size();
        tickets->Fetch();
        return loop.RunUntil([&] { return reports.size() > before; }, 30s);
    }
    // Lets anything still under way arrive, without moving virtual time.
    void Settle() {
        loop.RunUntil([] { return false; }, 500ms);
    }

    // A GET through the REST queue; its status once it has completed (retries included).
    long SendRest(mdl::qmxapi::IApiRequestQueue& queue, const std::wstring& url, int area) {
        std::optional<long> completed;
        auto request = queue.CreateRequest(url, area);
        request->ConnectOnCompleted(
            [&](std::shared_ptr<mdl::qmxapi::IApiRequest>&, long status, long,
                std::shared_ptr<mdl::IHttpRequest>) { completed = status; });
        request->Get();
        EXPECT_TRUE(loop.AdvanceUntil(
            [&] {
                loop.RunUntil([&] { return completed || loop.ActiveTimers() > 0; }, 10s);
                return completed.has_value();
            },
            60s));
        return completed.value_or(0);
    }

    void ArmTicketReply(const std::string& xml) const {
        lab.ArmFault(
            R"({"path": "/tickets/", "status": 200, "contentType": "application/xml", "times": 1, "body": ")" +
            xml + "\"}");
    }
};

TEST_F(UserTicketManagerTest, AFetchStoresTheTokenForEveryApiTheReplyGrants) {
    settings.Seed(L"/configuration/tickets/SMS", L"earlier");
    ASSERT_TRUE(FetchAndWait());
    EXPECT_EQ(reports, (std::vector<std::pair<long, long>>{{200, 0}}));
    EXPECT_FALSE(tickets->IsFetching());
    const std::wstring token = Stored(L"CONTACT");
    EXPECT_EQ(token.size(), 32u) << orlisk::ToNarrowString(token);
    for (const wchar_t* api : {L"CALLS", L"SMS", L"INTERNAL_CALL_CONTROL"}) {
        EXPECT_EQ(Stored(api), token) << orlisk::ToNarrowString(api);
    }
    EXPECT_EQ(tickets->GetTicket(kTicketCalls), token);
    EXPECT_EQ(tickets->GetTicket(kSms), token);

    const auto sent = lab.JournalEntriesUnder("/tickets/");
    ASSERT_FALSE(sent.empty());
    const auto& request = sent.back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/tickets/" + lab.Domain() + "/alice");
    EXPECT_EQ(request.headers.at("content-type"), "application/xml");
    EXPECT_EQ(request.headers.at("authorization").rfind("Basic ", 0), 0u);
    // The lab took the credential, so it is the one the lab expects; it travels escaped.
    const std::wstring credential =
        mdl::MakeTicketCredential(L"alice", Domain(), L"alice-secret", {L"CONTACT"});
    EXPECT_EQ(request.query,
              "t=" + orlisk::ToNarrowString(orlisk::UrlEscape(credential, true)) +
                  "&api=CONTACT&platform=dialcraft&ver=1&name=dialcraft%3Ainstall-7");
}

TEST_F(UserTicketManagerTest, AreasTheReplyDoesNotListKeepTheirTickets) {
    tickets->SetAccount(L"carol", Domain(),
                        lab.BaseUrlW() + L"/tickets");  // a ticket for CONTACT only
    settings.Seed(L"/server/user-pwd", L"carol-secret");
    settings.Seed(L"/configuration/tickets/CALLS", L"calls-earlier");
    ASSERT_TRUE(FetchAndWait());
    EXPECT_EQ(reports.back(), (std::pair{200L, 0L}));
    EXPECT_EQ(Stored(L"CALLS"), L"calls-earlier");
    EXPECT_NE(Stored(L"CONTACT"), L"-");
    EXPECT_EQ(tickets->GetTicket(42), L"") << "no area: the key \"/configuration/tickets/\" itself";
}

TEST_F(UserTicketManagerTest, ASecondFetchWhileOneRunsSharesItsReport) {
    tickets->Fetch();
    EXPECT_TRUE(tickets->IsFetching());
    tickets->Fetch();
    ASSERT_TRUE(loop.RunUntil([&] { return !reports.empty(); }, 30s));
    Settle();
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(lab.JournalEntriesUnder("/tickets/").size(), 2u)
        << "one fetch: the first try and its authenticated repeat";
}

TEST_F(UserTicketManagerTest, ForceStopDropsTheFetchSilently) {
    lab.ArmFault(R"({"path": "/tickets/", "delayMs": 300, "times": 1})");
    tickets->Fetch();
    tickets->ForceStop();
    EXPECT_FALSE(tickets->IsFetching());
    Settle();
    EXPECT_TRUE(reports.empty());
    ASSERT_TRUE(FetchAndWait()) << "a later fetch works as before";
    EXPECT_EQ(reports, (std::vector<std::pair<long, long>>{{200, 0}}));
}

TEST_F(UserTicketManagerTest, FailedFetchesClearTheRequestedTicketAndReport) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::pair<long, long> report;
    };
    const Case cases[] = {
        {"wrong password", [&] { settings.Seed(L"/server/user-pwd", L"wrong"); }, {401, 0}},
        {"server error",
         [&] { lab.ArmFault(R"({"path": "/tickets/", "status": 503, "times": 1})"); },
         {503, 0}},
        {"not a ticket document",
         [&] { ArmTicketReply("<userTicket><token>x</token>"); },
         {200, mdl::UserTicketManager::kBadTicketDocumentCode}},
        {"connection dropped",
         [&] { lab.ArmFault(R"({"path": "/tickets/", "drop": true, "times": 2})"); },
         {0, 52}},  // CURLE_GOT_NOTHING
    };
    for (const auto& c : cases) {
        settings.Seed(L"/server/user-pwd", L"alice-secret");
        settings.Seed(L"/configuration/tickets/CONTACT", L"contact-earlier");
        settings.Seed(L"/configuration/tickets/CALLS", L"calls-earlier");
        c.arrange();
        ASSERT_TRUE(FetchAndWait()) << c.what;
        EXPECT_EQ(reports.back(), c.report) << c.what;
        EXPECT_EQ(Stored(L"CONTACT"), L"") << c.what;
        EXPECT_EQ(Stored(L"CALLS"), L"calls-earlier") << c.what;
        EXPECT_FALSE(tickets->IsFetching()) << c.what;
        lab.Admin("DELETE", "/_admin/faults");
    }
}

TEST_F(UserTicketManagerTest, OnlyPlainApiNamesBecomeSettingsKeys) {
    ArmTicketReply(
        "<userTicket><token> T-1 </token><allowedApis><api>../server/address</api><api>SMS</api>"
        "<api>x/y</api><api></api><other><api>CALLS</api></other></allowedApis></userTicket>");
    ASSERT_TRUE(FetchAndWait());
    EXPECT_EQ(reports.back(), (std::pair{200L, 0L}));
    EXPECT_EQ(Stored(L"SMS"), L"T-1");
    EXPECT_EQ(Stored(L"CALLS"), L"-") << "an api element outside allowedApis counts for nothing";
    EXPECT_EQ(settings.GetString(L"/server/address"), lab.BaseUrlW());
    EXPECT_FALSE(settings.Has(L"/configuration/tickets/../server/address"));
}

TEST_F(UserTicketManagerTest,
       WithADeviceActivationTicketThatTicketServesEveryAreaAndNothingIsFetched) {
    settings.Seed(L"/configuration/tickets/CONTACT", L"fetched-earlier");
    settings.Seed(L"/server/device-activation-info",
                  L"{\"userId\":\"alice\",\"ticket\":\"ACT\",\"baseUrl\":\"" + lab.BaseUrlW() +
                      L"\",\"domain\":\"d\"}");
    for (int area = 0; area <= 10; ++area) EXPECT_EQ(tickets->GetTicket(area), L"ACT") << area;
    tickets->Fetch();
    EXPECT_FALSE(tickets->IsFetching());
    Settle();
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(lab.JournalEntriesUnder("/tickets/").empty());
}

TEST_F(UserTicketManagerTest, RestRequestsCarryTheActivationTicketOnlyToTheServer) {
    settings.Seed(L"/server/device-activation-info",
                  L"{\"userId\":\"alice\",\"ticket\":\"ACT\",\"baseUrl\":\"" + lab.BaseUrlW() +
                      L"\",\"domain\":\"d\"}");
    lab.Admin("POST", "/_admin/tickets", R"({"token": "ACT"})");
    auto queue = mdl::qmxapi::MakeApiRequestQueue(http, tickets.get());
    const auto send = [&](const std::wstring& url, int area) {
        return SendRest(*queue, url, area);
    };
    EXPECT_EQ(send(lab.BaseUrlW() + L"/test/area/CALLS", kTicketCalls), 200);
    EXPECT_EQ(send(lab.BaseUrlW() + L"/test/area/SMS", kSms), 200);
    // On another origin the request goes without the ticket: refused, retried once, and since
    // nothing is fetched with an activation ticket, reported at once.
    EXPECT_EQ(send(L"https://localhost:" + std::to_wstring(lab.HttpsPort()) + L"/test/area/CONTACT",
                   kTicketContact),
              403);
    const auto sent = lab.JournalEntriesUnder("/test/area/");
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].query, "t=ACT");
    EXPECT_EQ(sent[1].query, "t=ACT");
    EXPECT_EQ(sent[2].query, "");
    EXPECT_TRUE(lab.JournalEntriesUnder("/tickets/").empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(UserTicketManagerTest, TheCredentialGoesOnlyToTheServersHttpsOrigin) {
    const std::wstring port = std::to_wstring(lab.HttpsPort());
    for (const std::wstring& api :
         {L"https://localhost:" + port + L"/tickets", L"http://127.0.0.1:" + port + L"/tickets"}) {
        tickets->SetAccount(L"alice", Domain(), api);
        tickets->Fetch();
        EXPECT_FALSE(tickets->IsFetching()) << orlisk::ToNarrowString(api);
    }
    Settle();
    EXPECT_TRUE(lab.JournalEntries().empty());
    EXPECT_TRUE(reports.empty());
}

// A split deployment: the ticket API on another https host of the server, named by a
// configuration that came from the server over verified TLS.
TEST_F(UserTicketManagerTest, ATicketApiOnAProvisionedHostGetsTheCredential) {
    const std::wstring api = orlisk::Utf8ToWideString(lab.ApiBaseUrl()) + L"/tickets";
    tickets->SetAccount(L"alice", Domain(), api);
    tickets->Fetch();
    EXPECT_FALSE(tickets->IsFetching()) << "not the server's origin yet";
    EXPECT_EQ(tickets->GetRefusedAddress(), api + L"/" + Domain() + L"/alice");

    origins.Provision(Url("/dialcraft/userinfo.xml"), true, {api});
    ASSERT_TRUE(FetchAndWait());
    EXPECT_EQ(reports, (std::vector<std::pair<long, long>>{{200, 0}}));
    EXPECT_EQ(tickets->GetRefusedAddress(), L"");
    const auto sent = lab.JournalEntriesUnder("/tickets/");
    ASSERT_EQ(sent.size(), 2u) << "a challenge, then the credentials";
    EXPECT_EQ("https://" + sent.back().headers.at("host"), lab.ApiBaseUrl());
    EXPECT_EQ(sent.back().headers.at("authorization").rfind("Basic ", 0), 0u);

    // The REST APIs there get the tickets.
    auto queue = mdl::qmxapi::MakeApiRequestQueue(http, tickets.get());
    EXPECT_EQ(SendRest(*queue, orlisk::Utf8ToWideString(lab.ApiBaseUrl()) + L"/test/area/CONTACT",
                       kTicketContact),
              200);
    const auto rest = lab.JournalEntriesUnder("/test/area/");
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest.front().query, "t=" + orlisk::ToNarrowString(Stored(L"CONTACT")));
}

TEST_F(UserTicketManagerTest, AChangeBelowServerClearsTheRequestedTicket) {
    settings.Seed(L"/configuration/tickets/CONTACT", L"contact-earlier");
    settings.Seed(L"/configuration/tickets/CALLS", L"calls-earlier");
    {
        mdl::SettingsChangeSet changes(settings, 1);
        changes.SetString(L"/server/user-name", L"someone-else");
    }
    EXPECT_EQ(Stored(L"CONTACT"), L"");
    EXPECT_EQ(Stored(L"CALLS"), L"calls-earlier");
    EXPECT_EQ(tickets->GetTicket(kTicketContact), L"");
}

TEST_F(UserTicketManagerTest, ARefusedRestRequestGetsNewTicketsAndSucceedsOnce) {
    // Tickets stored earlier that the server no longer takes.
    lab.Admin("POST", "/_admin/tickets", R"({"token": "OLD"})");
    lab.Admin("POST", "/_admin/tickets/revoke");
    settings.Seed(L"/configuration/tickets/CONTACT", L"OLD");
    auto queue = mdl::qmxapi::MakeApiRequestQueue(http, tickets.get());
    auto request =
        queue->CreateRequest(lab.BaseUrlW() + L"/test/area/CONTACT/list", kTicketContact);
    std::vector<long> completions;
    request->ConnectOnCompleted(
        [&](std::shared_ptr<mdl::qmxapi::IApiRequest>&, long status, long,
            std::shared_ptr<mdl::IHttpRequest>) { completions.push_back(status); });
    request->Get();
    ASSERT_TRUE(loop.RunUntil([&] { return loop.ActiveTimers() == 1; }, 30s))
        << "403: a retry is due";
    loop.AdvanceBy(9999ms);
    Settle();
    EXPECT_EQ(lab.JournalEntriesUnder("/test/area/").size(), 1u);
    loop.AdvanceBy(1ms);
    ASSERT_TRUE(loop.RunUntil([&] { return !completions.empty(); }, 30s));
    Settle();
    EXPECT_EQ(completions, std::vector<long>{200});
    EXPECT_EQ(reports, (std::vector<std::pair<long, long>>{{200, 0}})) << "one fetch";
    const auto sent = lab.JournalEntriesUnder("/test/area/");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].query, "t=OLD");
    EXPECT_EQ(sent[2].query, "t=" + orlisk::ToNarrowString(Stored(L"CONTACT")));
}

}  // namespace
