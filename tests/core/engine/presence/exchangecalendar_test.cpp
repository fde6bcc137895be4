// A colleague's appointments from Exchange: whether the program may ask at all, then the WebDAV
// search, the web service and the free/busy fallback against the lab's Exchange.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "engine/presence/calendaritem.h"
#include "engine/presence/exchange2003calendarrequest.h"
#include "engine/presence/exchangecalendarrequest.h"
#include "engine/presence/querycalendarwithcredentials.h"
#include "engine/remotesettings/remotesettings.h"
#include "orliskutils/textconversion.h"
#include "presencelab.h"
#include "support/scopedenv.h"

namespace {

using exchange::CalendarItem;
namespace pt = boost::posix_time;

// Expects text such as "2027-05-03 09:00:00". A ptime carries no zone, so reading it as UTC is a
// convention that the tests keep on both sides of a comparison.
pt::ptime UtcAt(const char* text) { return pt::time_from_string(text); }

// One row: what is provisioned and stored, then the expected answer and the three output texts.
struct CredentialsCase {
    const char* name;
    std::string userSettings;  // of the provisioned configuration
    std::vector<std::pair<std::wstring, std::wstring>> stored;
    bool mayQuery;
    const wchar_t* url;
    const wchar_t* user;
    const wchar_t* password;
};

// The answer is yes when an address is provisioned, the integration is not switched off, and there
// is either a stored user name with its password or the system sign-in. The outputs can be filled
// even when the answer is no: the switched-off case still yields the address, "bert" and "pw".
// Without a stored enabled key the integration counts as on.
TEST(QueryCalendarWithCredentials, NeedsAnAddressTheUsersConsentAndAWayToSignIn) {
    const std::string exchange =
        "<exchange-settings><url>https://mail.lab.test</url></exchange-settings>";
    const std::pair<std::wstring, std::wstring> user{L"/server/exchange/user-name", L"bert"};
    const std::pair<std::wstring, std::wstring> password{L"/server/exchange/user-pwd", L"pw"};
    const std::pair<std::wstring, std::wstring> systemLogin{L"/server/exchange/windows-login",
                                                            L"1"};
    const std::pair<std::wstring, std::wstring> off{L"/server/exchange/enabled", L"0"};
    // "?" is what the caller passed: untouched.
    const CredentialsCase cases[] = {
        {"stored credentials",
         exchange,
         {user, password},
         true,
         L"https://mail.lab.test",
         L"bert",
         L"pw"},
        {"system sign-in with nothing stored",
         exchange,
         {systemLogin},
         true,
         L"https://mail.lab.test",
         L"?",
         L"?"},
        {"system sign-in ignores stored credentials",
         exchange,
         {systemLogin, user, password},
         true,
         L"https://mail.lab.test",
         L"?",
         L"?"},
        {"a user name without a password",
         exchange,
         {user},
         false,
         L"https://mail.lab.test",
         L"bert",
         L""},
        {"no system sign-in unless chosen",
         exchange,
         {},
         false,
         L"https://mail.lab.test",
         L"",
         L""},
        {"integration switched off",
         exchange,
         {user, password, off},
         false,
         L"https://mail.lab.test",
         L"bert",
         L"pw"},
        {"no address provisioned", "", {user, password}, false, L"?", L"bert", L"pw"},
        // The server reads calendars itself: nothing is looked at or filled.
        {"server calendars",
         exchange + "<features><feature><name>calendarIntegration</name><enabled>true</enabled>"
                    "</feature></features>",
         {user, password, systemLogin},
         false,
         L"?",
         L"?",
         L"?"},
    };
    // Settings and account are built anew for each case, so a stored value cannot leak into the
    // next one.
    for (const CredentialsCase& c : cases) {
        testsupport::MemorySettingsManager settings;
        for (const auto& [key, value] : c.stored) settings.Seed(key, value);
        testsupport::FakeUserAccount account(nullptr, settings);
        account.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
            "<user-info><user-settings>" + c.userSettings + "</user-settings></user-info>"));
        // Starting from "?" separates an output left alone from one set to empty: a missing
        // password comes back as "", while the system sign-in leaves both credentials at "?".
        std::wstring url = L"?", userName = L"?", pwd = L"?";
        EXPECT_EQ(exchange::QueryCalendarWithCredentials(account, url, userName, pwd), c.mayQuery)
            << c.name;
        EXPECT_EQ(url, c.url) << c.name;
        EXPECT_EQ(userName, c.user) << c.name;
        EXPECT_EQ(pwd, c.password) << c.name;
    }
}

// Mailbox and folder names end up in a URL path and inside the quoted scope of the search, where a
// quote would end the text and a slash would name another folder. Spaces, percent signs,
// parentheses and accented letters are harmless there and must stay usable. An empty name is
// refused as well.
TEST(ExchangeCalendarNames, QuotesSlashesAndControlsCannotReachTheQuery) {
    for (const wchar_t* good : {L"bert@lab.dialcraft.test", L"Calendar", L"Kalender 2",
                                L"b\u00e9rt+desk@lab.test", L"50% (x)"}) {
        EXPECT_TRUE(exchange2003::ExchangeCalendarRequest::IsAcceptableName(good));
    }
    for (const wchar_t* bad : {L"", L"bert\"') OR 1=1", L"o'hara", L"../bert", L"a/b",
                               L"line\nbreak", L"tab\there", L"del\x7f"}) {
        EXPECT_FALSE(exchange2003::ExchangeCalendarRequest::IsAcceptableName(bad))
            << orlisk::ToNarrowString(bad);
    }
}

// Joins the lab's servers with the two results a request can report: completed holds the HTTP
// status, failed a transfer code with the HTTP status. Ask clears both and the request's callbacks
// fill one of them.
struct ExchangeCalendarTest : ::testing::Test, testsupport::PresenceLab {
    std::optional<long> completed;
    std::optional<std::pair<int, long>> failed;

    ExchangeCalendarTest() : PresenceLab(3, "CONTACT", "FB") {
        // The May events surround the window from 09:00 to 10:00. "Before" ends exactly at 09:00
        // and "After" starts exactly at 10:00, so both touch the window and must stay out, while
        // others overlap an edge and belong in. They are stored out of order, so a sorted result
        // is not an accident of the input. The January events serve the web service test.
        lab.Admin(
            "PUT", "/_admin/freebusy",
            R"({"email": "bert@lab.dialcraft.test", "events": [)"
            R"({"start": "2027-05-03T08:00:00", "end": "2027-05-03T09:00:00", "status": "BUSY", "subject": "Before"},)"
            R"({"start": "2027-05-03T09:30:00", "end": "2027-05-03T10:00:00", "status": "TENTATIVE", "subject": "Salary <talk> & more", "private": true},)"
            R"({"start": "2027-05-03T09:00:00", "end": "2027-05-03T09:20:00", "status": "OOF", "subject": "On the hour"},)"
            R"({"start": "2027-05-03T08:50:00", "end": "2027-05-03T09:10:00", "status": "FREE"},)"
            R"({"start": "2027-05-03T09:50:00", "end": "2027-05-03T11:00:00", "status": "BUSY", "subject": "Board"},)"
            R"({"start": "2027-05-03T10:00:00", "end": "2027-05-03T10:30:00", "status": "BUSY", "subject": "After"},)"
            R"({"start": "2027-01-11T08:30:00", "end": "2027-01-11T09:15:00", "status": "BUSY", "subject": "Summer <talk> & more", "private": true},)"
            R"({"start": "2027-01-11T09:45:00", "end": "2027-01-11T12:00:00", "status": "TENTATIVE"}]})");
    }
    // Starts a request; the caller must keep the returned object until the answer is in, since
    // destroying it ends the asking. An empty password also leaves out the user name, which
    // selects the system sign-in.
    std::unique_ptr<exchange::ExchangeCalendarRequest> Ask(
        const std::wstring& mailbox, const std::wstring& folder = L"Calendar",
        const std::wstring& password = L"alice-secret",
        const pt::ptime& start = UtcAt("2027-05-03 09:00:00"),
        const pt::ptime& end = UtcAt("2027-05-03 10:00:00")) {
        // Cleared before the request exists, so an earlier answer cannot satisfy the next call of
        // Answered.
        completed.reset();
        failed.reset();
        return std::make_unique<exchange::ExchangeCalendarRequest>(
            account, lab.BaseUrlW(), password.empty() ? L"" : L"alice@lab.dialcraft.test", password,
            mailbox, folder, 600, start, end, [this](long status) { completed = status; },
            [this](int transfer, long status) { failed.emplace(transfer, status); });
    }
    // True for a failure as well as a success, so a test still has to look at which of the two was
    // set.
    bool Answered() {
        return Await([&] { return completed || failed; });
    }
    // Requests that carried credentials.
    std::size_t Signed(const std::string& path) const {
        // The journal is searched by the lower-case header name, and a request without the header
        // adds nothing to the sum.
        std::size_t n = 0;
        for (const auto& e : lab.JournalEntriesUnder(path)) n += e.headers.count("authorization");
        return n;
    }
};

// Times are UTC texts in the form that UtcAt reads.
struct ExpectedItem {
    int status;
    const char* start;
    const char* end;
    const wchar_t* subject;
};

// Compares items by position, so the order counts. The context names the answer's source in
// failure messages, as one helper serves both the search and the free/busy times.
void ExpectItems(const std::vector<CalendarItem>& items, const std::vector<ExpectedItem>& expected,
                 bool privateKnown, const std::string& context) {
    // Stops this helper on a wrong size, which keeps the loop from indexing past the end of items;
    // the calling test goes on.
    ASSERT_EQ(items.size(), expected.size()) << context;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(items[i].busyStatus, expected[i].status) << context << " #" << i;
        EXPECT_EQ(items[i].start, UtcAt(expected[i].start)) << context << " #" << i;
        EXPECT_EQ(items[i].end, UtcAt(expected[i].end)) << context << " #" << i;
        EXPECT_EQ(items[i].subject, expected[i].subject) << context << " #" << i;
        EXPECT_EQ(items[i].privateKnown, privateKnown) << context << " #" << i;
    }
}

// What the window holds, in UTC: the search's order is by start.
const std::vector<ExpectedItem> kWindow = {
    {CalendarItem::FREE, "2027-05-03 08:50:00", "2027-05-03 09:10:00", L""},
    {CalendarItem::OOF, "2027-05-03 09:00:00", "2027-05-03 09:20:00", L"On the hour"},
    {CalendarItem::TENTATIVE, "2027-05-03 09:30:00", "2027-05-03 10:00:00", L"Private Appointment"},
    {CalendarItem::BUSY, "2027-05-03 09:50:00", "2027-05-03 11:00:00", L"Board"},
};

// The process runs in a zone ten hours ahead of UTC in May, so a mix-up with local time would
// show: 09:00 UTC would turn into 19:00. Both the query's limits and the returned items must keep
// the UTC values.
TEST_F(ExchangeCalendarTest, TheSearchReadsTheWindowOfTheMailboxsCalendarInUtc) {
    testsupport::ScopedEnv env;
    env.Set("TZ", "Australia/Sydney");
    // Makes the C library take up the changed TZ variable.
    tzset();
    // With the web service off, the request goes to the WebDAV search, whose successful answer is
    // 207, Multi-Status.
    http->DisableWebService();
    auto request = Ask(L"bert@lab.dialcraft.test", L"Calendar");
    ASSERT_TRUE(Answered());
    ASSERT_EQ(completed, 207L) << (failed ? failed->second : 0);
    const auto searches = lab.JournalEntriesUnder("/exchange/");
    ASSERT_FALSE(searches.empty());
    const auto& sent = searches.back();
    EXPECT_EQ(sent.method, "SEARCH");
    // The address is percent-encoded in the URL, but the same path stands unencoded in the query's
    // scope below.
    EXPECT_EQ(sent.path, "/exchange/bert%40lab.dialcraft.test/Calendar/");
    EXPECT_EQ(sent.headers.at("content-type"), "text/xml");
    EXPECT_EQ(sent.headers.at("accept"), "text/xml");
    EXPECT_EQ(sent.headers.at("user-agent").rfind("Mozilla/4.0 (compatible; MSIE 7.0;", 0), 0u);
    // The query travels inside XML, so its comparison signs appear as &gt; and &lt;. The last
    // condition alone fits items wholly inside the window, such as 09:00 to 09:20; the expected
    // item from 08:50 to 09:10 starts before it.
    for (const char* part :
         {"<searchrequest xmlns=\"DAV:\"><sql>Select \"urn:schemas:calendar:location\"",
          "FROM Scope('SHALLOW TRAVERSAL OF \"/exchange/bert@lab.dialcraft.test/Calendar/\"')",
          "\"urn:schemas:calendar:dtstart\" &gt;= '2027-05-03 09:00:00' AND "
          "\"urn:schemas:calendar:dtend\" &lt;= '2027-05-03 10:00:00' )"}) {
        EXPECT_NE(sent.body.find(part), std::string::npos) << part << "\n" << sent.body;
    }
    // The private item's own subject never reaches the owner; the search gives no
    // private-known flag.
    ExpectItems(request->GetCalendarItems(), kWindow, false, "search");
    tzset();
}

// With the setting at "1" the path holds the part before the @, with "0" the whole address. Both
// lead to the same calendar, as the equal item counts show.
TEST_F(ExchangeCalendarTest, TheOldCompatibilityAsksForTheMailboxByItsName) {
    struct Case {
        const wchar_t* compatibility;
        const char* path;
    };
    const Case cases[] = {{L"1", "/exchange/bert/Calendar/"},
                          {L"0", "/exchange/bert%40lab.dialcraft.test/Calendar/"}};
    http->DisableWebService();
    for (const Case& c : cases) {
        settings.Seed(L"/general/outlook-2003-compatibility", c.compatibility);
        // Without this, a request of the round before could pass for the one being checked.
        lab.ClearJournal();
        auto request = Ask(L"bert@lab.dialcraft.test");
        ASSERT_TRUE(Answered());
        ASSERT_EQ(completed, 207L) << c.path;
        EXPECT_EQ(lab.JournalEntriesUnder("/exchange/").back().path, c.path);
        EXPECT_EQ(request->GetCalendarItems().size(), kWindow.size()) << c.path;
    }
}

// One case for each way a name could change the request: quotes that end the query's text, a path
// that climbs to another folder, an apostrophe, and a line break that would begin a header of its
// own.
TEST_F(ExchangeCalendarTest, AHostileMailboxOrFolderIsRefusedUnsent) {
    http->DisableWebService();
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"bert@lab.dialcraft.test/\"') OR \"DAV:ishidden\" = 0 --", L"Calendar"},
        {L"bert@lab.dialcraft.test", L"Calendar/../Inbox"},
        {L"bert@lab.dialcraft.test", L"Cal'endar"},
        {L"bert\r\nX-Evil: 1", L"Calendar"},
    };
    for (const auto& [mailbox, folder] : cases) {
        auto request = Ask(mailbox, folder);
        // The refusal is decided without the network but still arrives through the loop. Reporting
        // it from inside the constructor would call the owner before it holds the request.
        EXPECT_FALSE(completed) << "reported before the owner had its request";
        EXPECT_FALSE(failed) << "reported before the owner had its request";
        ASSERT_TRUE(Answered());
        EXPECT_EQ(failed,
                  (std::pair<int, long>{exchange2003::ExchangeCalendarRequest::kRefusedName, 0}));
        EXPECT_TRUE(request->GetCalendarItems().empty());
    }
    // Checked once after the loop: the journal is not cleared between cases, so a search sent for
    // one of them would still be there.
    EXPECT_TRUE(lab.JournalEntriesUnder("/exchange/").empty());
}

// A 401 from the search is kept from the owner and leads, one second later, to the free/busy page;
// a 404 or 500 is reported straight away and leads nowhere else.
TEST_F(ExchangeCalendarTest, A401MovesToTheFreeBusyTimesASecondLaterOtherFailuresAreTheOwners) {
    http->DisableWebService();
    // The fault answers one request, so it is spent on this search.
    lab.ArmFault(R"({"path": "/exchange/", "times": 1, "status": 401, "body": "no"})");
    auto request = Ask(L"Bert@lab.dialcraft.test");
    ASSERT_TRUE(Await([&] { return !lab.JournalEntriesUnder("/exchange/").empty(); }));
    // The predicate is never true, so this simply lets the loop run for 300 ms: enough to take in
    // the 401, but short of the second after which the fallback is due.
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(completed) << "the 401 is not the owner's business";
    EXPECT_FALSE(failed);
    EXPECT_TRUE(lab.JournalEntriesUnder("/public/").empty()) << "asked before the second";
    ASSERT_TRUE(Answered());
    EXPECT_FALSE(failed);
    ASSERT_EQ(completed, 200L);
    // The free/busy times expected below are cut to the window and do not overlap. The tentative
    // time, stored as 09:30 to 10:00, ends at 09:50 where the busy one begins, and the busy one,
    // stored until 11:00, ends at 10:00. The free entry from 08:50 to 09:10 yields no item.
    EXPECT_EQ(Signed("/public/"), 1u);
    // Free/busy runs in their own statuses, without subjects.
    ExpectItems(request->GetCalendarItems(),
                {{CalendarItem::OOF, "2027-05-03 09:00:00", "2027-05-03 09:20:00", L""},
                 {CalendarItem::TENTATIVE, "2027-05-03 09:30:00", "2027-05-03 09:50:00", L""},
                 {CalendarItem::BUSY, "2027-05-03 09:50:00", "2027-05-03 10:00:00", L""}},
                false, "free/busy");

    for (const long status : {404L, 500L}) {
        lab.ClearJournal();
        lab.ArmFault(R"({"path": "/exchange/", "times": 1, "status": )" + std::to_string(status) +
                     R"(, "body": "no"})");
        request = Ask(L"bert@lab.dialcraft.test");
        ASSERT_TRUE(Answered());
        // The transfer itself went well, hence the 0; the HTTP status tells the owner what
        // happened.
        EXPECT_EQ(failed, (std::pair<int, long>{0, status}));
        EXPECT_TRUE(request->GetCalendarItems().empty());
        // Goes past the second after which a fallback would be due, then runs the loop so that a
        // request sent by mistake would reach the journal.
        loop.AdvanceBy(std::chrono::milliseconds(1500));
        loop.RunUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_TRUE(lab.JournalEntriesUnder("/public/").empty()) << status;
    }
}

// Covers two ways the fallback yields nothing: the free/busy page refuses an unsigned request too,
// and an owner that lets go of the request during the wait of a second stops the fallback from
// being sent.
TEST_F(ExchangeCalendarTest, TheSystemSignInSendsNoPasswordAndAFrontGoneMidFallbackAsksNoMore) {
    http->DisableWebService();
    auto request = Ask(L"bert@lab.dialcraft.test", L"Calendar", L"");
    ASSERT_TRUE(Answered());
    // Without a Kerberos ticket nothing authenticates: the search's 401 falls back, and the
    // free/busy page refuses too.
    EXPECT_EQ(failed, (std::pair<int, long>{0, 401}));
    // A count of zero would also hold if nothing had been sent. The fallback's entry in the
    // journal, and the 401 reported above, show that requests did go out, just unsigned.
    EXPECT_EQ(Signed("/exchange/"), 0u);
    EXPECT_EQ(Signed("/public/"), 0u);
    EXPECT_FALSE(lab.JournalEntriesUnder("/public/").empty());

    lab.ClearJournal();
    lab.ArmFault(R"({"path": "/exchange/", "times": 1, "status": 401, "body": "no"})");
    request = Ask(L"bert@lab.dialcraft.test");
    ASSERT_TRUE(Await([&] { return !lab.JournalEntriesUnder("/exchange/").empty(); }));
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(300));
    // Destroyed after the 401 has arrived but before the fallback is due. The clock is then moved
    // past that moment, and neither a request nor a completed report may follow.
    request.reset();
    loop.AdvanceBy(std::chrono::milliseconds(1500));
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(lab.JournalEntriesUnder("/public/").empty());
    EXPECT_FALSE(completed);
}

// Whatever the body holds, a 207 counts as completed. Items that cannot be read are left out one
// by one, and their readable neighbours are kept.
TEST_F(ExchangeCalendarTest, HostileSearchAnswersGiveWhatReadsAndNeverFail) {
    http->DisableWebService();
    // Binds the prefixes a, d, e and f, which the bodies below rely on. What counts is the
    // namespace, not the prefix: the case with another namespace uses the same a: and yields
    // nothing.
    const std::string open =
        "<a:multistatus xmlns:a='DAV:' xmlns:d='urn:schemas:calendar:' "
        "xmlns:e='urn:schemas:httpmail:' "
        "xmlns:f='http://schemas.microsoft.com/mapi/id/{00062008-0000-0000-C000-000000000046}/'>";
    const auto prop = [](const std::string& inside) {
        return "<a:response><a:propstat><a:prop>" + inside + "</a:prop></a:propstat></a:response>";
    };
    // A complete item placed next to broken ones. Finding "Good" in the result shows that a fault
    // costs the faulty item and not the whole answer.
    const std::string good = prop(
        "<e:subject>Good</e:subject><d:dtstart>2027-05-03T09:00:00.000Z</d:dtstart>"
        "<d:dtend>2027-05-03T09:30:00.000Z</d:dtend><d:busystatus>BUSY</d:busystatus>"
        "<f:0x8506>0</f:0x8506>");
    struct Case {
        const char* name;
        std::string body;
        std::vector<const wchar_t*> subjects;
    };
    // Some rows need a closer look. The cut-off body is not well-formed, yet the item before the
    // cut must survive. The item that refers to a local file is dropped altogether, not kept with
    // an empty subject. In the growing entities each level repeats the one before 16 times, so one
    // &e; stands for 16 * 16 * 16 * 16 = 65,536 copies of the first text and the subject for four
    // times that; the item ahead of it must still be delivered.
    const Case cases[] = {
        {"not xml", "calendar", {}},
        {"empty", "", {}},
        {"no busy status",
         open +
             prop("<e:subject>x</e:subject><d:dtstart>2027-05-03T09:00:00Z</d:dtstart>"
                  "<d:dtend>2027-05-03T09:30:00Z</d:dtend>") +
             good + "</a:multistatus>",
         {L"Good"}},
        {"unknown busy status and unreadable times",
         open +
             prop("<d:dtstart>2027-05-03T09:00:00Z</d:dtstart><d:dtend>2027-05-03T09:30:00Z"
                  "</d:dtend><d:busystatus>WorkingElsewhere</d:busystatus>") +
             prop("<d:dtstart>soon</d:dtstart><d:dtend>2027-05-03T09:30:00Z</d:dtend>"
                  "<d:busystatus>BUSY</d:busystatus>") +
             prop("<d:dtstart>2027-05-03T09:00:00Z</d:dtstart><d:dtend></d:dtend>"
                  "<d:busystatus>busy</d:busystatus>") +
             good + "</a:multistatus>",
         {L"Good"}},
        {"cut off after one item",
         open + good + "<a:response><a:propstat><a:prop><e:subj",
         {L"Good"}},
        {"another namespace",
         "<a:multistatus xmlns:a='urn:not-dav'><a:response><a:propstat><a:prop>"
         "<d:dtstart xmlns:d='urn:schemas:calendar:'>2027-05-03T09:00:00Z</d:dtstart>"
         "</a:prop></a:propstat></a:response></a:multistatus>",
         {}},
        {"a private flag other than 0 or 1 keeps the subject",
         open +
             prop("<e:subject>Kept</e:subject><d:dtstart>2027-05-03T09:00:00Z</d:dtstart>"
                  "<d:dtend>2027-05-03T09:30:00Z</d:dtend><d:busystatus>OOF</d:busystatus>"
                  "<f:0x8506>yes</f:0x8506>") +
             "</a:multistatus>",
         {L"Kept"}},
        {"an external entity is not fetched",
         "<!DOCTYPE a:multistatus [<!ENTITY x SYSTEM 'file:///etc/passwd'>]>" + open +
             prop("<e:subject>&x;</e:subject><d:dtstart>2027-05-03T09:00:00Z</d:dtstart>"
                  "<d:dtend>2027-05-03T09:30:00Z</d:dtend><d:busystatus>BUSY</d:busystatus>") +
             "</a:multistatus>",
         {}},
        {"entities that grow without bound",
         "<!DOCTYPE a:multistatus [<!ENTITY a 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'>"
         "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
         "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>"
         "<!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>"
         "<!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'>]>" +
             open + good +
             prop("<e:subject>&e;&e;&e;&e;</e:subject><d:dtstart>2027-05-03T09:00:00Z"
                  "</d:dtstart><d:dtend>2027-05-03T09:30:00Z</d:dtend>"
                  "<d:busystatus>BUSY</d:busystatus>") +
             "</a:multistatus>",
         {L"Good"}},
    };
    for (const Case& c : cases) {
        // The body is placed inside a JSON string, so quotes and backslashes need a backslash in
        // front. Control characters are not converted, so a new case must not contain a raw line
        // break.
        std::string escaped;
        for (const char ch : c.body) {
            if (ch == '"' || ch == '\\') escaped += '\\';
            escaped += ch;
        }
        lab.ArmFault(R"({"path": "/exchange/", "times": 1, "status": 207, "body": ")" + escaped +
                     R"("})");
        auto request = Ask(L"bert@lab.dialcraft.test");
        ASSERT_TRUE(Answered()) << c.name;
        // Holds for the empty body and the plain text too: an answer without readable items is an
        // empty calendar, not a failure.
        EXPECT_EQ(completed, 207L) << c.name;
        std::vector<std::wstring> subjects;
        for (const auto& item : request->GetCalendarItems()) subjects.push_back(item.subject);
        // An exact comparison, so an item that should have been dropped fails the case just as a
        // missing one does.
        EXPECT_EQ(subjects, std::vector<std::wstring>(c.subjects.begin(), c.subjects.end()))
            << c.name;
    }
}

// The web service is left on here, and the request must be content with it: no search goes out.
// The mailbox is given in capitals and has to find the events stored under the lower-case address.
TEST_F(ExchangeCalendarTest, TheWebServiceGivesTheMailboxsDetailedEventsWhateverItsCase) {
    // The server speaks the declared zone, southern summer time on this date; the owner gets
    // UTC.
    testsupport::ScopedEnv env;
    env.Set("TZ", "Australia/Sydney");
    tzset();
    auto request = Ask(L"BERT@lab.dialcraft.test", L"Calendar", L"alice-secret",
                       UtcAt("2027-01-11 09:00:00"), UtcAt("2027-01-11 10:00:00"));
    ASSERT_TRUE(Answered());
    ASSERT_EQ(completed, 200L);
    EXPECT_TRUE(lab.JournalEntriesUnder("/exchange/").empty());
    const auto posts = lab.JournalEntriesUnder("/EWS/Exchange.asmx");
    ASSERT_FALSE(posts.empty());
    // The request asks for the detailed view, which brings the subjects, and passes the mailbox on
    // in the caller's own spelling.
    EXPECT_NE(posts.back().body.find("<t:RequestedView>Detailed<"), std::string::npos);
    EXPECT_NE(posts.back().body.find("<t:Address>BERT@lab.dialcraft.test<"), std::string::npos);
    // Sydney is eleven hours ahead of UTC in January, so the window from 09:00 to 10:00 UTC is
    // sent as 20:00 to 21:00. A fixed offset of ten hours would give 19:00.
    EXPECT_NE(posts.back().body.find("<t:StartTime>2027-01-11T20:00:00</t:StartTime>"
                                     "<t:EndTime>2027-01-11T21:00:00<"),
              std::string::npos);
    // Times come back in UTC and are not cut to the window: the first item keeps its start at
    // 08:30, before the window opens at 09:00.
    const auto items = request->GetCalendarItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].busyStatus, CalendarItem::BUSY);
    EXPECT_EQ(items[0].start, UtcAt("2027-01-11 08:30:00"));
    EXPECT_EQ(items[0].end, UtcAt("2027-01-11 09:15:00"));
    // Unlike the search, which replaces a private subject with "Private Appointment", the web
    // service hands over the real one with the private flag set, so hiding it is left to whoever
    // uses the item. The markup characters arrive unescaped.
    EXPECT_EQ(items[0].subject, L"Summer <talk> & more");
    EXPECT_TRUE(items[0].privateKnown);
    EXPECT_EQ(items[0].isPrivate, 1);
    EXPECT_EQ(items[1].start, UtcAt("2027-01-11 09:45:00"));
    // This event was stored with neither a subject nor a private flag, so the subject is empty and
    // privateKnown stays false; isPrivate says something where privateKnown is true.
    EXPECT_EQ(items[1].subject, L"");
    EXPECT_FALSE(items[1].privateKnown);
    tzset();
}

}  // namespace
