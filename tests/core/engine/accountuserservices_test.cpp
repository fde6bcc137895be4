// The per-user REST services each account gets (presence shortcuts, diversion, call routing,
// phone labels), signed in as alice against the lab: each reaches the lab with the account's
// own configuration and tickets.
#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <memory>
#include <optional>
#include <string>

#include "engine/core/icallroutingmanager.h"
#include "engine/core/idiversionmanager.h"
#include "engine/core/iphonelabel.h"
#include "engine/core/iphonelabelmanager.h"
#include "engine/core/ishortcutmanager.h"
#include "engine/presence/idiversionmappingmanager.h"
#include "engine/presence/itimezone.h"
#include "engine/presence/itimezonemanager.h"
#include "engine/presence/shortcut.h"
#include "engine/rest/iuserticketmanager.h"
#include "signinfixture.h"

namespace {

using namespace std::chrono_literals;

constexpr int kCallsArea = 1;
constexpr int kContactTicketArea = 3;

struct AccountUserServicesTest : signin::SignInTest {
    void SetUp() override {
        // An account that builds its own phone-label manager, as the program's does.
        account =
            engine->CreateUserAccount(nullptr, mdl::RemoteSettingsManager::Options{security, {}});
        ASSERT_TRUE(SignInAndAwait()) << account->GetStateName() << "\n" << Log();
    }
    std::wstring Ticket(int area) { return account->GetTicketManager().GetTicket(area); }
    std::wstring Domain() const { return orlisk::Utf8ToWideString(lab.Domain()); }
    std::string Query(const std::string& path) const {
        const auto entries = lab.JournalEntriesUnder(path);
        return entries.empty() ? "(none)" : entries.back().query;
    }
};

TEST_F(AccountUserServicesTest, EachServiceReachesTheLabWithTheAccountsTicket) {
    const std::string user = lab.Domain() + "/alice";
    const std::string contactTicket = "t=" + orlisk::ToNarrowString(Ticket(kContactTicketArea));
    const std::string callsTicket = "t=" + orlisk::ToNarrowString(Ticket(kCallsArea));

    // The shortcut manager asked at its start, and keeps what it creates.
    auto* shortcuts = account->GetShortcutManager();
    ASSERT_NE(shortcuts, nullptr);
    ASSERT_TRUE(Await([&] { return Query("/api/presence/shortcut/") != "(none)"; }));
    EXPECT_EQ(Query("/api/presence/shortcut/" + user), contactTicket);
    std::optional<long> created;
    auto c1 = shortcuts->CreateShortcut(mdl::presence::Shortcut::Create(),
                                        [&](long status, auto) { created = status; });
    ASSERT_TRUE(Await([&] { return created.has_value(); }));
    EXPECT_EQ(*created, 201);
    EXPECT_EQ(shortcuts->GetCachedShortcuts().size(), 1u);

    // The caller chooses the ticket of diversion and routing.
    std::optional<long> diverted;
    auto c2 = account->GetDiversionManager()->ConnectSetStatus(
        [&](mdl::diversion::RequestStatus s, const mdl::diversion::OperationResult& r) {
            if (s == mdl::diversion::ANSWERED) diverted = r.httpStatus;
        });
    account->GetDiversionManager()->SetDiversionNumber(lab.BaseUrlW(), Domain(), L"alice",
                                                       Ticket(kCallsArea), L"+4611", true);
    ASSERT_TRUE(Await([&] { return diverted.has_value(); }));
    EXPECT_EQ(*diverted, 200);
    EXPECT_EQ(account->GetDiversionManager()->GetDiversionNumber(), L"+4611");
    ASSERT_NE(account->GetDiversionMappingManager(), nullptr);

    auto* routing = account->GetCallRoutingManager();
    ASSERT_NE(routing, nullptr);
    std::optional<long> routed;
    auto c3 = routing->ConnectCallRoutingTargetsStatus(
        [&](mdl::callrouting::RequestStatus s, const mdl::callrouting::OperationResult& r) {
            if (s == mdl::callrouting::REQUEST_COMPLETED) routed = r.responseCode;
        });
    routing->FetchCallRoutingTargets(lab.BaseUrlW(), Domain(), L"alice", Ticket(kCallsArea));
    ASSERT_TRUE(Await([&] { return routed.has_value(); }));
    EXPECT_EQ(*routed, 200);
    EXPECT_EQ(routing->GetCallRoutingTargets().size(), 4u);
    EXPECT_EQ(Query("/api/user/line/" + user), callsTicket);
}

TEST_F(AccountUserServicesTest, TheConfigurationDownloadKeepsThePhoneLabelsForTheNextAccount) {
    ASSERT_TRUE(Await([&] {
        return settings->GetString(L"/configuration/phonelabels", L"").find(L"MOBILE") !=
               std::wstring::npos;
    }));
    EXPECT_NE(Query("/api/personal_contacts/phone_labels/" + lab.Domain()).find("t="),
              std::string::npos);
    account->Stop();
    ASSERT_TRUE(Await([&] { return !account->IsSignedIn(); }));
    account = engine->CreateUserAccount(nullptr, mdl::RemoteSettingsManager::Options{security, {}});
    auto* labels = account->GetPhoneLabelManager();
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(labels->GetLabels().size(), 6u) << "the lab's labels, not the eight built-in ones";
    ASSERT_NE(labels->FindLabel(L"WORK_FAX"), nullptr);
    EXPECT_EQ(labels->FindLabel(L"WORK_FAX")->GetName(), L"Work fax");
}

TEST_F(AccountUserServicesTest, TheAccountsTimeZonesComeFromTheServer) {
    auto* zones = account->GetTimeZoneManager();
    ASSERT_NE(zones, nullptr);
    ASSERT_TRUE(Await([&] { return zones->HasTimeZones(); }));
    EXPECT_NE(Query("/api/contacts/v1/info/timezones")
                  .find("t=" + orlisk::ToNarrowString(Ticket(kContactTicketArea))),
              std::string::npos);
    bool sydney = false;
    for (const auto& zone : zones->GetTimeZones()) sydney |= zone->GetTzId() == L"Australia/Sydney";
    EXPECT_TRUE(sydney);

    std::optional<long> offset;
    auto asked = zones->GetOffsetWhen(
        boost::posix_time::time_from_string("2027-01-15 12:00:00"), L"Australia/Sydney",
        [&](long status, long ms) { offset = status == 200 ? ms : -1; });
    ASSERT_TRUE(Await([&] { return offset.has_value(); }));
    EXPECT_EQ(*offset, 11 * 3'600'000) << "southern summer time";
}

}  // namespace
