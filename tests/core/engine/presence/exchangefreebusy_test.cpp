// The Exchange 2003 free/busy page: code strings read as tables, then the request against the
// lab's page.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "engine/presence/calendaritem.h"
#include "engine/presence/exchange2003freebusyrequest.h"
#include "engine/presence/exchangefreebusyrequest.h"
#include "engine/presence/exchangewsgetavailability.h"
#include "presencelab.h"
#include "support/scopedenv.h"

namespace {

using exchange::CalendarItem;
using exchange2003::ExchangeFreeBusyRequest;
namespace pt = boost::posix_time;

// Takes "YYYY-MM-DD HH:MM:SS" and attaches no zone, so whether a value is UTC or local time is up
// to the test that uses it.
pt::ptime Clock(const char* text) { return pt::time_from_string(text); }

// One expected item. The times are text for Clock, and end is the first moment after the run, so
// two runs that touch share a time: 09:20 ends one and starts the next.
struct BusyRun {
    int status;
    const char* start;
    const char* end;
};

// Compares by position, so the order of the items counts as well. It also demands an empty subject
// and an unknown private flag, so it suits answers that carry codes or bare events. A test whose
// events have details must check the fields itself.
void ExpectRuns(const std::vector<CalendarItem>& items, const std::vector<BusyRun>& runs,
                const std::string& context) {
    // A differing count leaves this helper before the loop can index past the shorter list. The
    // calling test carries on, since ASSERT returns from the current function only.
    ASSERT_EQ(items.size(), runs.size()) << context;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(items[i].busyStatus, runs[i].status) << context << " #" << i;
        EXPECT_EQ(items[i].start, Clock(runs[i].start)) << context << " #" << i;
        EXPECT_EQ(items[i].end, Clock(runs[i].end)) << context << " #" << i;
        EXPECT_TRUE(items[i].subject.empty());
        EXPECT_FALSE(items[i].privateKnown);
    }
}

// A code's position gives its time: with ten-minute slots from 09:00, "0022200" has its 2s at
// positions 2 to 4, which is 09:20 to 09:50. A change of code closes the run even when no free
// slot lies between, so "2233" gives two items that meet at 09:20.
TEST(FreeBusyCodes, EachRunOfOneCodeIsOneItemWithItsOwnStatus) {
    struct Case {
        const wchar_t* codes;
        std::vector<BusyRun> runs;
    };
    // 4 yields no item, just like 0. A character that is no code still takes up its slot: in "0x2"
    // the 2 stands at position 2 and so starts at 09:20, not at 09:10.
    const Case cases[] = {
        {L"0022200", {{CalendarItem::BUSY, "2027-05-03 09:20:00", "2027-05-03 09:50:00"}}},
        {L"2233",
         {{CalendarItem::BUSY, "2027-05-03 09:00:00", "2027-05-03 09:20:00"},
          {CalendarItem::OOF, "2027-05-03 09:20:00", "2027-05-03 09:40:00"}}},
        {L"1", {{CalendarItem::TENTATIVE, "2027-05-03 09:00:00", "2027-05-03 09:10:00"}}},
        {L"10021",
         {{CalendarItem::TENTATIVE, "2027-05-03 09:00:00", "2027-05-03 09:10:00"},
          {CalendarItem::BUSY, "2027-05-03 09:30:00", "2027-05-03 09:40:00"},
          {CalendarItem::TENTATIVE, "2027-05-03 09:40:00", "2027-05-03 09:50:00"}}},
        {L"4444", {}},
        {L"0000", {}},
        {L"0x2", {{CalendarItem::BUSY, "2027-05-03 09:20:00", "2027-05-03 09:30:00"}}},
        {L"", {}},
    };
    for (const Case& c : cases) {
        // The interval is in minutes here, while the requests further down take seconds.
        ExpectRuns(exchange::BusyRunsFromFreeBusyCodes(c.codes, Clock("2027-05-03 09:00:00"), 10),
                   c.runs, orlisk::ToNarrowString(c.codes));
    }
}

TEST(FreeBusyCodes, AddressesAreOneKeyWhateverTheirCase) {
    // Two keys are the same to an ordered map when neither is less than the other, hence the check
    // in both directions.
    const exchange::case_insensitive_less less;
    EXPECT_FALSE(less(L"Anna@Lab.test", L"anna@lab.test"));
    EXPECT_FALSE(less(L"anna@lab.test", L"Anna@Lab.test"));
    // Holds only with case ignored: by character code, capital B (66) comes before small a (97).
    // The next line works the same way, where the shorter "ann" goes first as a prefix of "Anna".
    EXPECT_TRUE(less(L"anna@lab.test", L"Bert@lab.test"));
    EXPECT_TRUE(less(L"ann", L"Anna"));
}

constexpr const char* kAlice = "alice@lab.dialcraft.test";

// Keeps the outcome of the latest request. The callbacks write completed or failed, and both being
// unset means that no callback has run. request is declared last and so destroyed first, while the
// fields its callbacks write to still exist.
struct ExchangeFreeBusyTest : ::testing::Test, testsupport::PresenceLab {
    std::optional<long> completed;
    std::optional<std::pair<int, long>> failed;
    std::unique_ptr<ExchangeFreeBusyRequest> request;

    ExchangeFreeBusyTest() : PresenceLab(3, "CONTACT", "FB") {}

    // The events go into the JSON array as they are, so the caller passes finished objects joined
    // by commas, without the brackets.
    void SetCalendar(const std::string& email, const std::string& events) {
        lab.Admin("PUT", "/_admin/freebusy",
                  R"({"email": ")" + email + R"(", "events": [)" + events + "]}");
    }
    // Starts a request and returns without waiting for the answer. It leaves completed and failed
    // alone, so a caller that wants to tell this outcome from an earlier one clears them first.
    void Ask(const std::vector<std::wstring>& addresses, const std::wstring& password,
             int intervalSeconds = 600) {
        // The new request is built before the assignment destroys the one it replaces.
        request = std::make_unique<ExchangeFreeBusyRequest>(
            account, lab.BaseUrlW(), L"alice@lab.dialcraft.test", password,
            Clock("2027-05-03 09:00:00"), Clock("2027-05-03 10:00:00"), addresses, intervalSeconds,
            [this](long status) { completed = status; },
            [this](int transfer, long status) { failed.emplace(transfer, status); });
    }
    // Clears the old outcome first, or the wait would end at once on the previous answer. A true
    // result says that one of the two callbacks ran, not which one, so tests go on to check
    // completed or failed.
    bool AskAndAwait(const std::vector<std::wstring>& addresses,
                     const std::wstring& password = L"alice-secret") {
        completed.reset();
        failed.reset();
        Ask(addresses, password);
        return Await([&] { return completed || failed; });
    }
};

// Covers the way from a stored calendar to the parsed items. Bert's second event runs to 10:30 but
// the window ends at 10:00, so his item is cut there. Alice's five minutes fill the whole slot
// from 09:00 to 09:10, because the page answers in slots. The person without a calendar still gets
// an entry, an empty one.
TEST_F(ExchangeFreeBusyTest, ThePageGivesEachAddressItsBusyIntervals) {
    SetCalendar(
        "bert+desk@lab.dialcraft.test",
        R"({"start": "2027-05-03T09:20:00", "end": "2027-05-03T09:50:00", "status": "BUSY"},)"
        R"({"start": "2027-05-03T09:50:00", "end": "2027-05-03T10:30:00", "status": "OOF"})");
    SetCalendar(
        kAlice,
        R"({"start": "2027-05-03T09:00:00", "end": "2027-05-03T09:05:00", "status": "TENTATIVE"})");
    ASSERT_TRUE(AskAndAwait({L"Bert+Desk@lab.dialcraft.test", L"alice@lab.dialcraft.test",
                             L"nobody@lab.dialcraft.test"}));
    // An unset completed is unequal to 200, so this also stops the test when the failure callback
    // ran instead.
    ASSERT_EQ(completed, 200L);

    // The credentials go once the page asks for them: the last try is the answered one.
    const auto entries = lab.JournalEntriesUnder("/public/");
    ASSERT_FALSE(entries.empty());
    const auto& sent = entries.back();
    EXPECT_EQ(sent.method, "GET");
    // The 600 seconds become interval=10, in minutes. The addresses keep the spelling and order
    // they were asked in, and their plus sign is escaped as %2B because a bare plus in a query
    // commonly reads as a space.
    EXPECT_EQ(sent.query,
              "cmd=freebusy&start=2027-05-03T09:00:00&end=2027-05-03T10:00:00&interval=10"
              "&u=SMTP:Bert%2BDesk%40lab.dialcraft.test&u=SMTP:alice%40lab.dialcraft.test"
              "&u=SMTP:nobody%40lab.dialcraft.test");
    EXPECT_EQ(sent.headers.at("accept"), "text/xml");
    // rfind from position 0 is a test for the beginning; what follows in the header is left open.
    EXPECT_EQ(sent.headers.at("user-agent").rfind("Mozilla/4.0 (compatible; MSIE 7.0;", 0), 0u);

    // A reference to the request's own map, so it must not be used after the request is replaced
    // or reset.
    auto& users = request->GetUsers();
    ASSERT_EQ(users.size(), 3u);
    // The calendar was stored in small letters, the request asked for "Bert+Desk" and the lookup
    // has a capital LAB: the map's order ignores case, so they meet in one entry.
    ExpectRuns(users.at(L"bert+desk@LAB.dialcraft.test"),
               {{CalendarItem::BUSY, "2027-05-03 09:20:00", "2027-05-03 09:50:00"},
                {CalendarItem::OOF, "2027-05-03 09:50:00", "2027-05-03 10:00:00"}},
               "bert");
    ExpectRuns(users.at(L"alice@lab.dialcraft.test"),
               {{CalendarItem::TENTATIVE, "2027-05-03 09:00:00", "2027-05-03 09:10:00"}}, "alice");
    EXPECT_TRUE(users.at(L"nobody@lab.dialcraft.test").empty()) << "no data is not busy";
    // The second call must neither build another map nor add to this one. As users refers to the
    // same map, the size check that follows would show any addition.
    EXPECT_EQ(&request->GetUsers(), &users) << "read again, the same map";
    EXPECT_EQ(users.size(), 3u);
}

// An empty list is still sent, just without a u parameter, and completes with an empty map.
TEST_F(ExchangeFreeBusyTest, NoAddressesAskForNone) {
    ASSERT_TRUE(AskAndAwait({}));
    EXPECT_EQ(completed, 200L);
    EXPECT_EQ(lab.JournalEntriesUnder("/public/").back().query,
              "cmd=freebusy&start=2027-05-03T09:00:00&end=2027-05-03T10:00:00&interval=10");
    EXPECT_TRUE(request->GetUsers().empty());
}

// A 200 completes whatever its body holds, and GetUsers then returns the entries that could be
// read. Only the 500 counts as a failure here, and even then the map can be asked for and is
// empty.
TEST_F(ExchangeFreeBusyTest, AnswersThatAreNotAPageReadAsFarAsTheyGo) {
    struct Case {
        // JSON members that are put into the fault object below. The XML in them uses single
        // quotes so that it does not end the JSON string.
        std::string fault;
        bool completes;
        std::vector<std::wstring> addresses;
    };
    const std::string item =
        R"(<a:item><a:email>x@lab.test</a:email><a:fbdata>02</a:fbdata></a:item>)";
    // In the body that breaks off, x has both address and codes and stays, while y ends before its
    // codes and is dropped.
    const Case cases[] = {
        {R"("status": 500, "body": "down")", false, {}},
        {R"("status": 200, "body": "not xml")", true, {}},
        {R"("status": 200, "body": "")", true, {}},
        // Two spellings of one address: the first stays.
        {R"("status": 200, "body": "<a:response xmlns:a='WM'><a:recipients>)"
         R"(<a:item><a:email>X@Lab.test</a:email><a:fbdata>2</a:fbdata></a:item>)"
         R"(<a:item><a:email>x@lab.test</a:email><a:fbdata>0</a:fbdata></a:item>)"
         R"(</a:recipients></a:response>")",
         true,
         {L"X@Lab.test"}},
        {R"("status": 200, "body": "<a:response xmlns:a='WM'><a:recipients>)" + item +
             R"(<a:item><a:email>y@lab.test</a:email>")",
         true,
         {L"x@lab.test"}},
        // Another namespace, or an item without its code string, counts for nothing.
        {R"("status": 200, "body": "<a:response xmlns:a='urn:other'><a:recipients>)" + item +
             R"(</a:recipients></a:response>")",
         true,
         {}},
        {R"("status": 200, "body": "<a:response xmlns:a='WM'><a:recipients><a:item>)"
         R"(<a:email>z@lab.test</a:email></a:item></a:recipients></a:response>")",
         true,
         {}},
    };
    for (const Case& c : cases) {
        // Armed for one answer, so a case does not reach into the next.
        lab.ArmFault(R"({"path": "/public/", "times": 1, )" + c.fault + "}");
        ASSERT_TRUE(AskAndAwait({L"x@lab.test"})) << c.fault;
        EXPECT_EQ(completed.has_value(), c.completes) << c.fault;
        if (!c.completes) {
            // The first number is the transfer code, 0 because an answer did arrive; the second is
            // the HTTP status.
            EXPECT_EQ(failed, (std::pair<int, long>{0, 500})) << c.fault;
        }
        std::vector<std::wstring> addresses;
        for (const auto& [address, items] : request->GetUsers()) addresses.push_back(address);
        EXPECT_EQ(addresses, c.addresses) << c.fault;
    }
}

// The first half pins that a wrong password ends in the failure callback with 401. The second
// destroys a request while its answer is still on the way, after which neither callback may run.
TEST_F(ExchangeFreeBusyTest, RefusedCredentialsFailAndAGoneRequestTellsNothing) {
    ASSERT_TRUE(AskAndAwait({L"x@lab.test"}, L"wrong"));
    EXPECT_FALSE(completed);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->second, 401);

    completed.reset();
    failed.reset();
    lab.ArmFault(R"({"path": "/public/", "times": 1, "delayMs": 500})");
    Ask({L"x@lab.test"}, L"alice-secret");
    // The condition is never true, so the loop runs its full 100 ms: time to send the request, but
    // well short of the 500 ms the answer is held back.
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(100));
    request.reset();
    // Runs far beyond the delayed answer, so a callback that outlived its request would have shown
    // itself by now.
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(1200));
    EXPECT_FALSE(completed);
    EXPECT_FALSE(failed);
}

// The web service and the front that falls back from it, against the lab's Exchange.
struct ExchangeWebServiceTest : ExchangeFreeBusyTest {
    // The same two events as in the page test, so the answers of both services can be compared.
    // The second one passes the end of the window, which tells the views apart: slots stop at
    // 10:00, whole events run to 10:30.
    ExchangeWebServiceTest() {
        SetCalendar("bert@lab.dialcraft.test",
                    R"({"start": "2027-05-03T09:20:00", "end": "2027-05-03T09:50:00", )"
                    R"("status": "BUSY"},{"start": "2027-05-03T09:50:00", )"
                    R"("end": "2027-05-03T10:30:00", "status": "OOF"})");
    }
    // Builds any of the request types that share this constructor form. kind fills the place
    // between the people and the interval: the web service request takes its view number there,
    // the front takes nothing. The caller must hold the result until the answer is in.
    template <typename Request>
    std::unique_ptr<Request> Make(const std::vector<std::wstring>& people, auto... kind) {
        completed.reset();
        failed.reset();
        return std::make_unique<Request>(
            account, lab.BaseUrlW(), L"alice@lab.dialcraft.test", L"alice-secret",
            Clock("2027-05-03 09:00:00"), Clock("2027-05-03 10:00:00"), people, kind..., 600,
            [this](long status) { completed = status; },
            [this](int transfer, long status) { failed.emplace(transfer, status); });
    }
    // Counts the requests that carried credentials. A first try without them, which the server
    // answers by asking for them, is left out, so one finished request counts as 1.
    std::size_t Asked(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& e : lab.JournalEntriesUnder(path)) n += e.headers.count("authorization");
        return n;
    }
};

// View 1 asks for the merged code string and view 0 for the events themselves. The answers carry
// no address and are matched to people by their place in the list, so nobody, asked second, must
// come out empty and not take Bert's items.
TEST_F(ExchangeWebServiceTest, MergedAndDetailedViewsByPosition) {
    testsupport::ScopedEnv env;
    env.Set("TZ", "Europe/Stockholm");
    // The C library takes up a changed TZ when tzset is called.
    tzset();
    auto merged = Make<exchange::ExchangeWsGetAvailability>(
        {L"Bert@lab.dialcraft.test", L"nobody@lab.dialcraft.test"}, 1);
    ASSERT_TRUE(Await([&] { return completed || failed; }));
    ASSERT_EQ(completed, 200L);
    const auto posts = lab.JournalEntriesUnder("/EWS/Exchange.asmx");
    ASSERT_FALSE(posts.empty());
    const auto& post = posts.back();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.headers.at("soapaction"),
              "\"http://schemas.microsoft.com/exchange/services/2006/messages/"
              "GetUserAvailability\"");
    EXPECT_EQ(post.headers.at("content-type"), "text/xml; charset=utf-8");
    // Bias is what must be added to local time to get UTC, so Stockholm has -60. The window is
    // given in UTC, and in May the zone is two hours ahead: 09:00 is sent as 11:00.
    for (const char* part :
         {"<t:TimeZone><t:Bias>-60</t:Bias><t:StandardTime><t:Bias>0</t:Bias><t:Time>03:00:00",
          "<t:DayOrder>5</t:DayOrder><t:Month>10</t:Month><t:DayOfWeek>Sunday</t:DayOfWeek>",
          "<t:Email><t:Address>Bert@lab.dialcraft.test</t:Address></t:Email>"
          "<t:AttendeeType>Required</t:AttendeeType><t:ExcludeConflicts>false",
          // The window in the declared zone, summer time included.
          "<t:StartTime>2027-05-03T11:00:00</t:StartTime><t:EndTime>2027-05-03T12:00:00<",
          "<t:MergedFreeBusyIntervalInMinutes>10<", "<t:RequestedView>MergedOnly<"}) {
        EXPECT_NE(post.body.find(part), std::string::npos) << part << "\n" << post.body;
    }
    auto& users = merged->GetUsers();
    ASSERT_EQ(users.size(), 2u);
    ExpectRuns(users.at(L"bert@lab.dialcraft.test"),
               {{CalendarItem::BUSY, "2027-05-03 09:20:00", "2027-05-03 09:50:00"},
                {CalendarItem::OOF, "2027-05-03 09:50:00", "2027-05-03 10:00:00"}},
               "merged");
    EXPECT_TRUE(users.at(L"nobody@lab.dialcraft.test").empty());

    auto detailed = Make<exchange::ExchangeWsGetAvailability>({L"bert@lab.dialcraft.test"}, 0);
    ASSERT_TRUE(Await([&] { return completed || failed; }));
    ASSERT_EQ(completed, 200L);
    // The second item keeps the event's own end of 10:30, where the merged view above stopped with
    // the window at 10:00.
    ExpectRuns(detailed->GetUsers().at(L"bert@lab.dialcraft.test"),
               {{CalendarItem::BUSY, "2027-05-03 09:20:00", "2027-05-03 09:50:00"},
                {CalendarItem::OOF, "2027-05-03 09:50:00", "2027-05-03 10:30:00"}},
               "detailed");
    tzset();
}

// Of three events one is left: "soon" is no time, and the last has no BusyType. The second
// response has no person to belong to, as one address was asked for.
TEST_F(ExchangeWebServiceTest, EventsNeedReadableTimesAndAnswersBeyondThePeopleAreDropped) {
    testsupport::ScopedEnv env;
    env.Set("TZ", "UTC");
    tzset();
    lab.ArmFault(
        R"({"path": "/EWS/", "times": 1, "status": 200, "body": "<s:Envelope xmlns:s='http://schemas.xmlsoap.org/soap/envelope/' xmlns:m='http://schemas.microsoft.com/exchange/services/2006/messages' xmlns:t='http://schemas.microsoft.com/exchange/services/2006/types'><s:Body><m:GetUserAvailabilityResponse><m:FreeBusyResponseArray>)"
        R"(<m:FreeBusyResponse><m:FreeBusyView><t:CalendarEventArray>)"
        R"(<t:CalendarEvent><t:StartTime>soon</t:StartTime><t:EndTime>2027-05-03T10:00:00</t:EndTime><t:BusyType>Busy</t:BusyType></t:CalendarEvent>)"
        R"(<t:CalendarEvent><t:StartTime>2027-05-03T09:00:00Z</t:StartTime><t:EndTime>2027-05-03T09:30:00+02:00</t:EndTime><t:BusyType>WorkingElsewhere</t:BusyType><t:CalendarEventDetails><t:Subject>Board</t:Subject><t:IsPrivate>True</t:IsPrivate></t:CalendarEventDetails></t:CalendarEvent>)"
        R"(<t:CalendarEvent><t:StartTime>2027-05-03T09:00:00</t:StartTime><t:EndTime>2027-05-03T09:30:00</t:EndTime></t:CalendarEvent>)"
        R"(</t:CalendarEventArray></m:FreeBusyView></m:FreeBusyResponse>)"
        R"(<m:FreeBusyResponse><m:FreeBusyView><t:MergedFreeBusy>1</t:MergedFreeBusy></m:FreeBusyView></m:FreeBusyResponse>)"
        R"(</m:FreeBusyResponseArray></m:GetUserAvailabilityResponse></s:Body></s:Envelope>"})");
    // Hides the fixture's member of the same name, which stays empty in this test.
    auto request = Make<exchange::ExchangeWsGetAvailability>({L"a@lab.test"}, 0);
    ASSERT_TRUE(Await([&] { return completed || failed; }));
    auto& users = request->GetUsers();
    ASSERT_EQ(users.size(), 1u);
    const auto& items = users.at(L"a@lab.test");
    ASSERT_EQ(items.size(), 1u);
    // WorkingElsewhere is read as busy.
    EXPECT_EQ(items[0].busyStatus, CalendarItem::BUSY);
    EXPECT_EQ(items[0].subject, L"Board");
    EXPECT_TRUE(items[0].privateKnown);
    // The flag was present, so it is known, but "True" with a capital letter does not count as
    // set.
    EXPECT_EQ(items[0].isPrivate, 0);
    // The +02:00 after the end time is not applied; with it the end would be 07:30.
    EXPECT_EQ(items[0].end, Clock("2027-05-03 09:30:00"));
    tzset();
}

// The switch is remembered in http, outside the front, which is why a second front made later goes
// to the page directly.
TEST_F(ExchangeWebServiceTest, TheFrontMovesToThePageForGoodAfterA404) {
    // Without a times member the fault stays until it is deleted below.
    lab.Admin("POST", "/_admin/faults", R"({"path": "/EWS/", "status": 404, "body": "no EWS"})");
    auto front = Make<exchange::ExchangeFreeBusyRequest>({L"bert@lab.dialcraft.test"});
    ASSERT_TRUE(Await([&] { return completed || failed; }));
    EXPECT_FALSE(failed) << "the 404 is not the caller's business";
    ASSERT_EQ(completed, 200L);
    EXPECT_FALSE(http->IsWebServiceEnabled());
    EXPECT_EQ(Asked("/public/"), 1u);
    ExpectRuns(front->GetUsers().at(L"bert@lab.dialcraft.test"),
               {{CalendarItem::BUSY, "2027-05-03 09:20:00", "2027-05-03 09:50:00"},
                {CalendarItem::OOF, "2027-05-03 09:50:00", "2027-05-03 10:00:00"}},
               "page");

    // With the fault gone the web service could answer again, so an empty journal under /EWS/
    // proves that it was not even tried.
    lab.Admin("DELETE", "/_admin/faults");
    // Otherwise the first front's requests would be counted with the second's.
    lab.ClearJournal();
    auto second = Make<exchange::ExchangeFreeBusyRequest>({L"bert@lab.dialcraft.test"});
    ASSERT_TRUE(Await([&] { return completed || failed; }));
    EXPECT_EQ(completed, 200L);
    EXPECT_TRUE(lab.JournalEntriesUnder("/EWS/").empty());
    EXPECT_EQ(Asked("/public/"), 1u);
}

// While the web service answers, the page is not touched. A 503 goes to the caller as it is and,
// unlike the 404, leaves the web service enabled for later requests.
TEST_F(ExchangeWebServiceTest, TheFrontUsesTheWebServiceAndPassesOtherFailuresOn) {
    auto front = Make<exchange::ExchangeFreeBusyRequest>({L"bert@lab.dialcraft.test"});
    ASSERT_TRUE(Await([&] { return completed || failed; }));
    ASSERT_EQ(completed, 200L);
    EXPECT_EQ(front->GetUsers().at(L"bert@lab.dialcraft.test").size(), 2u);
    EXPECT_NE(lab.JournalEntriesUnder("/EWS/").back().body.find("MergedOnly"), std::string::npos);
    EXPECT_TRUE(lab.JournalEntriesUnder("/public/").empty());

    lab.ArmFault(R"({"path": "/EWS/", "times": 1, "status": 503, "body": "busy"})");
    front = Make<exchange::ExchangeFreeBusyRequest>({L"bert@lab.dialcraft.test"});
    ASSERT_TRUE(Await([&] { return completed || failed; }));
    EXPECT_EQ(failed, (std::pair<int, long>{0, 503}));
    EXPECT_TRUE(http->IsWebServiceEnabled());
}

TEST_F(ExchangeWebServiceTest, AFrontGoneDuringTheSwitchAsksNothingMore) {
    lab.Admin("POST", "/_admin/faults", R"({"path": "/EWS/", "status": 404, "body": "no EWS"})");
    auto front = Make<exchange::ExchangeFreeBusyRequest>({L"bert@lab.dialcraft.test"});
    // Waits for the switch itself and not for a callback, to catch the front after the 404 and
    // before its page request.
    ASSERT_TRUE(Await([&] { return !http->IsWebServiceEnabled(); }));
    front.reset();
    // Gives a page request that was still waiting its turn time to go out, so the empty journal
    // below means it was dropped with the front.
    loop.AdvanceBy(std::chrono::milliseconds(1500));
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(lab.JournalEntriesUnder("/public/").empty());
    EXPECT_FALSE(completed);
    EXPECT_FALSE(failed);
}

}  // namespace
