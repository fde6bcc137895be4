// The account's time-zone service against the lab, whose zones come from ICU.
#include "engine/presence/timezonemanager.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "engine/presence/itimezone.h"
#include "presencelab.h"

namespace {

using namespace std::chrono_literals;
using mdl::timezone::ITimeZoneManager;
using mdl::timezone::TimeZoneManager;
namespace pt = boost::posix_time;

constexpr int kTimeZoneArea = 3;
constexpr const char* kTimeZonePath = "/api/contacts/v1/info/timezones";

struct OffsetAnswer {
    long status = -1;
    long offset = 0;
};

// What ICU itself says of the zone at that moment, in milliseconds east of UTC.
long IcuOffset(const char* tzid, const pt::ptime& whenUtc) {
    // ICU answers an unknown id with a zone at offset 0 and no error, so a misspelt id in a test
    // table would show up as a wrong offset, not as a failure here.
    const std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(tzid)));
    const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
    int32_t raw = 0, daylight = 0;
    UErrorCode error = U_ZERO_ERROR;
    // The false says that the moment is in UTC, not in the zone's local time. ICU returns the
    // standard offset and the daylight part separately, and the service's single figure is their
    // sum: Stockholm in July is 3600000 + 3600000 = 7200000.
    zone->getOffset(static_cast<UDate>((whenUtc - epoch).total_milliseconds()), false, raw,
                    daylight, error);
    EXPECT_TRUE(U_SUCCESS(error)) << tzid;
    return raw + daylight;
}

// Member order matters here. The manager comes first because onUpdate connects to it, and updates
// comes before onUpdate because the slot writes to it; on destruction the connection goes before
// either of them.
struct TimeZoneManagerTest : ::testing::Test, testsupport::PresenceLab {
    TimeZoneManager manager{account, http, tickets};
    int updates = 0;
    ITimeZoneManager::Connection onUpdate = manager.ConnectTimeZonesUpdated([this] { ++updates; });

    TimeZoneManagerTest() : PresenceLab(kTimeZoneArea, "CONTACT", "TZ") {
        Provision("sv", "SE", "");
    }
    ~TimeZoneManagerTest() override { manager.ForceStop(); }

    // Replaces the account's whole settings document and hides the base's Provision. An empty
    // address leaves the timezone-uri element out entirely, while an empty language or country
    // still gives an empty element.
    void Provision(const std::string& language, const std::string& country,
                   const std::string& timeZoneUri) {
        account.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
            "<user-info><user-settings><user-id>alice</user-id><locale><country>" + country +
            "</country><language>" + language +
            "</language></locale></user-settings><configuration-settings>" +
            (timeZoneUri.empty() ? "" : "<timezone-uri>" + timeZoneUri + "</timezone-uri>") +
            "</configuration-settings></user-info>"));
    }
    // Starts the manager and waits for the list it asks for.
    void StartAndAwaitList() {
        // The count is read before Start so that an update from this start can't be missed, and so
        // that the helper also works for a restart, when updates is already above zero.
        const int before = updates;
        manager.Start();
        ASSERT_TRUE(Await([&] { return updates > before; }));
    }
    // A fresh list through a successful ticket fetch.
    void RefetchList() {
        // The update signal comes for failed list answers as well as good ones, so this wait also
        // serves the tests that arm a fault. It needs a started manager, since a stopped one
        // ignores ticket fetches.
        const int before = updates;
        tickets.Finish(200, 0);
        ASSERT_TRUE(Await([&] { return updates > before; }));
    }
    OffsetAnswer AskOffset(const std::wstring& tzid, const pt::ptime& when) {
        std::optional<OffsetAnswer> answer;
        // The connection is held in a local until the wait is over, and it is declared after
        // answer so that it is cut before answer goes out of scope.
        const auto connection =
            manager.GetOffsetWhen(when, tzid, [&answer](long status, long offset) {
                answer = OffsetAnswer{status, offset};
            });
        EXPECT_FALSE(answer) << "never inside the caller's call";
        EXPECT_TRUE(Await([&] { return answer.has_value(); }));
        // Without an answer the default status of -1 comes back, which no test expects.
        return answer.value_or(OffsetAnswer{});
    }
    std::vector<std::wstring> Ids() const {
        std::vector<std::wstring> ids;
        for (const auto& zone : manager.GetTimeZones()) ids.push_back(zone->GetTzId());
        return ids;
    }
    // The method and accept header are checked here, so every test that compares queries also
    // checks both for each request in the journal.
    std::vector<std::string> Queries() const {
        std::vector<std::string> queries;
        for (const auto& e : lab.JournalEntriesUnder(kTimeZonePath)) {
            EXPECT_EQ(e.method, "GET");
            EXPECT_EQ(e.headers.at("accept"), "application/xml; charset=utf-8");
            queries.push_back(e.query);
        }
        return queries;
    }
    // Lets any request that was sent reach the lab and its answer come back.
    void Settle() {
        loop.RunUntil([] { return false; }, 500ms);
    }
};

TEST_F(TimeZoneManagerTest, StartFetchesTheListInTheUsersLanguageAndKeepsItInIdOrder) {
    StartAndAwaitList();
    EXPECT_EQ(Queries(), std::vector<std::string>{"locale=sv_SE&t=TZ"});
    ASSERT_TRUE(manager.HasTimeZones());
    const auto ids = Ids();
    EXPECT_GT(ids.size(), 300u);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    bool found = false;
    for (const auto& zone : manager.GetTimeZones()) {
        if (zone->GetTzId() != L"Europe/Stockholm") continue;
        found = true;
        EXPECT_EQ(zone->GetCity(), L"Stockholm");
        // The country name is Swedish because the request carried locale=sv_SE.
        EXPECT_EQ(zone->GetCountry(), L"Sverige");
        EXPECT_EQ(zone->GetRegion(), L"Europe");
        // The list gives the offset in force now, daylight saving included, so it is compared with
        // ICU at the current time and not with a fixed number.
        EXPECT_EQ(zone->GetOffset(),
                  IcuOffset("Europe/Stockholm", pt::second_clock::universal_time()));
    }
    EXPECT_TRUE(found);
}

TEST_F(TimeZoneManagerTest, TheLocaleFollowsTheProvisionedLanguageAndAddress) {
    struct Case {
        const char* language;
        const char* country;
        const char* path;  // of a provisioned address; "" for none
        std::string query;
    };
    // Without a language no locale is sent, even when a country is known; without a country the
    // underscore stays, as in "sv_". A provisioned address keeps its own query, and the locale and
    // ticket are appended to it with "&".
    const Case cases[] = {
        {"", "SE", "", "t=TZ"},
        {"sv", "", "", "locale=sv_&t=TZ"},
        {"en", "GB", "", "locale=en_GB&t=TZ"},
        {"en", "US", "/api/contacts/v1/info/timezones?scope=all", "scope=all&locale=en_US&t=TZ"},
    };
    manager.Start();
    for (const Case& c : cases) {
        // The account changes while the manager is running, and the next fetch must use the new
        // values, so the language and address have to be read for each request and not once at
        // Start.
        Provision(c.language, c.country, *c.path ? lab.BaseUrl() + c.path : "");
        lab.ClearJournal();
        RefetchList();
        EXPECT_EQ(Queries(), std::vector<std::string>{c.query}) << c.language << c.country;
        EXPECT_TRUE(manager.HasTimeZones());
    }
}

TEST_F(TimeZoneManagerTest, OffsetsFollowDaylightSavingAsIcuHasIt) {
    struct Case {
        const char* tzid;
        const char* whenUtc;
    };
    const Case cases[] = {
        {"Europe/Stockholm", "2027-01-15 12:00:00"},
        {"Europe/Stockholm", "2027-07-15 12:00:00"},
        // The hour the clocks go forward: 01:00 UTC is already summer time.
        {"Europe/Stockholm", "2027-03-28 00:59:59"},
        {"Europe/Stockholm", "2027-03-28 01:00:00"},
        // The southern summer is the northern winter.
        {"Australia/Sydney", "2027-01-15 12:00:00"},
        {"Australia/Sydney", "2027-07-15 12:00:00"},
        {"America/St_Johns", "2027-01-15 12:00:00"},
        // A "+" in the id must reach the server as itself, not as a space.
        {"Etc/GMT+3", "2027-07-15 12:00:00"},
        {"UTC", "2027-07-15 12:00:00"},
    };
    // The manager is not started in this test: offset questions need a ticket but no started
    // manager and no list. For the same reason the first journal entry is the first case's
    // question.
    std::vector<long> seen;
    for (const Case& c : cases) {
        const pt::ptime when = pt::time_from_string(c.whenUtc);
        const OffsetAnswer answer = AskOffset(orlisk::ToWideString(c.tzid), when);
        EXPECT_EQ(answer.status, 200) << c.tzid << " " << c.whenUtc;
        EXPECT_EQ(answer.offset, IcuOffset(c.tzid, when)) << c.tzid << " " << c.whenUtc;
        seen.push_back(answer.offset);
    }
    // These pairs guard the table itself. If both sides ignored daylight saving, every comparison
    // with ICU could still pass, but Stockholm's January and July offsets, 3600000 and 7200000,
    // must differ.
    EXPECT_NE(seen[0], seen[1]) << "the table crosses a change";
    EXPECT_NE(seen[2], seen[3]);
    EXPECT_NE(seen[4], seen[5]);
    const auto asked = lab.JournalEntriesUnder(kTimeZonePath);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().query, "tzid=Europe%2FStockholm&when=2027-01-15T12%3A00%3A00Z&t=TZ");
}

TEST_F(TimeZoneManagerTest, OffsetFailuresReachTheCaller) {
    const pt::ptime when = pt::time_from_string("2027-07-15 12:00:00");
    EXPECT_EQ(AskOffset(L"Mars/Olympus_Mons", when).status, 404);
    // A default-constructed ptime is not a date at all, and the question then ends in 400 instead
    // of an offset for some arbitrary moment.
    EXPECT_EQ(AskOffset(L"Europe/Stockholm", pt::ptime()).status, 400);
    struct Case {
        const char* fault;
        long status, offset;
    };
    // The body of a 503 is not read, so its 5 is not delivered. A 200 whose XML breaks off is
    // reported as 500, yet the 60 read before the break is still passed on, so callers must look
    // at the status before using the offset. A sound or empty reply with no zone gives 200 and
    // offset 0.
    const Case cases[] = {
        {R"("times": 1, "status": 503, "body": "<timezones><timezone><offset>5</offset></timezone></timezones>")",
         503, 0},
        {R"("times": 1, "status": 200, "body": "<timezones><timezone><offset>60</offset></timezone><timez")",
         500, 60},
        {R"("times": 1, "status": 200, "body": "not xml")", 500, 0},
        {R"("times": 1, "status": 200, "body": "<timezones/>")", 200, 0},
        {R"("times": 1, "status": 200, "body": "")", 200, 0},
        // Every try dropped: the HTTP layer may try again.
        {R"("drop": true)", 0, 0},
    };
    for (const Case& c : cases) {
        lab.ArmFault(std::string(R"({"path": ")") + kTimeZonePath + R"(", )" + c.fault + "}");
        const OffsetAnswer answer = AskOffset(L"Europe/Stockholm", when);
        // The dropped-connection fault has no count and would otherwise stay armed for later
        // requests.
        lab.Admin("DELETE", "/_admin/faults");
        EXPECT_EQ(answer.status, c.status) << c.fault;
        EXPECT_EQ(answer.offset, c.offset) << c.fault;
    }
}

TEST_F(TimeZoneManagerTest, EveryListAnswerReplacesTheList) {
    StartAndAwaitList();
    struct Case {
        const char* fault;
        bool loaded;
        std::vector<std::wstring> ids;
    };
    // The cases build on each other: an empty result means something only because the list before
    // it had entries. A cut reply keeps the zone it had finished, C, but does not count as loaded.
    // An empty 200 counts as loaded with no zones, and a 201 counts as loaded although its zone D
    // is not taken.
    const Case cases[] = {
        {R"("times": 1, "status": 500, "body": "down")", false, {}},
        // Duplicates: the first one stays; the list is in id order.
        {R"("times": 1, "status": 200, "body": "<timezones><timezone><tzid>B</tzid><city>first</city>)"
         R"(</timezone><timezone><tzid>A</tzid></timezone><timezone><tzid>B</tzid>)"
         R"(<city>second</city></timezone></timezones>")",
         true,
         {L"A", L"B"}},
        // Ids beyond ASCII sort as wide text does, by code point.
        {"\"times\": 1, \"status\": 200, \"body\": \"<timezones><timezone><tzid>\xC3\x96</tzid>"
         "</timezone><timezone><tzid>\xF0\x9D\x94\xB8</tzid></timezone><timezone><tzid>B</tzid>"
         "</timezone><timezone><tzid>\xC3\x85</tzid></timezone></timezones>\"",
         true,
         {L"B", L"\u00C5", L"\u00D6", L"\U0001D538"}},
        {R"("times": 1, "status": 200, "body": "<timezones><timezone><tzid>C</tzid></timezone><timez")",
         false,
         {L"C"}},
        {R"("times": 1, "status": 200, "body": "")", true, {}},
        {R"("times": 1, "status": 201, "body": "<timezones><timezone><tzid>D</tzid></timezone></timezones>")",
         true,
         {}},
        {R"("drop": true)", false, {}},
    };
    for (const Case& c : cases) {
        lab.ArmFault(std::string(R"({"path": ")") + kTimeZonePath + R"(", )" + c.fault + "}");
        RefetchList();
        lab.Admin("DELETE", "/_admin/faults");
        EXPECT_EQ(manager.HasTimeZones(), c.loaded) << c.fault;
        EXPECT_EQ(Ids(), c.ids) << c.fault;
        if (c.ids == std::vector<std::wstring>{L"A", L"B"}) {
            // Index 1 is B, since the list is in id order, and its city tells which of the two B
            // entries was kept.
            EXPECT_EQ(manager.GetTimeZones()[1]->GetCity(), L"first");
        }
    }
}

TEST_F(TimeZoneManagerTest, WithoutATicketTheListWaitsForAGoodTicketFetch) {
    // With no ticket for the area, Start sends nothing. The request waits for a ticket fetch that
    // ends in success; the 403 neither sends it nor signals an update.
    tickets.tickets[kTimeZoneArea] = L"";
    manager.Start();
    Settle();
    EXPECT_TRUE(Queries().empty());
    tickets.Finish(403, 0);
    Settle();
    EXPECT_TRUE(Queries().empty()) << "a refused ticket fetch brings no list";
    EXPECT_EQ(updates, 0);
    tickets.tickets[kTimeZoneArea] = L"TZ";
    RefetchList();
    EXPECT_EQ(Queries().size(), 1u);
    EXPECT_TRUE(manager.HasTimeZones());
}

TEST_F(TimeZoneManagerTest, AStopKeepsTheListButNotItsStanding) {
    StartAndAwaitList();
    const auto ids = Ids();
    // A list answer that comes only after the stop changes nothing.
    lab.ArmFault(std::string(R"({"path": ")") + kTimeZonePath +
                 R"(", "times": 1, "delayMs": 800, "status": 200, "body": "<timezones/>"})");
    tickets.Finish(200, 0);
    // 200 ms is enough for the request to reach the lab but well short of the 800 ms delay, so the
    // stop falls between request and answer.
    loop.RunUntil([] { return false; }, 200ms);
    manager.Stop();
    EXPECT_FALSE(manager.HasTimeZones());
    // The old zones stay readable after a stop, while HasTimeZones turns false, so the two can
    // disagree and a caller who needs a current list must ask HasTimeZones.
    EXPECT_EQ(Ids(), ids);
    const int before = updates;
    // Long enough for the delayed answer to arrive. Its body holds no zones, so had it been
    // applied, the list would now be empty.
    loop.RunUntil([] { return false; }, 1500ms);
    EXPECT_EQ(updates, before);
    EXPECT_EQ(Ids(), ids);
    tickets.Finish(200, 0);
    Settle();
    EXPECT_EQ(updates, before) << "a stopped manager does not follow ticket fetches";

    // Started again, it fetches afresh.
    StartAndAwaitList();
    EXPECT_TRUE(manager.HasTimeZones());
    EXPECT_EQ(Ids(), ids);
}

}  // namespace
