// The presence schedule of the lab's users over TLS, with a CONTACT ticket the lab granted.
#include "engine/presence/presencemanager.h"

#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/presence/itimezonemanager.h"
#include "presencelab.h"
#include "support/scopedenv.h"

namespace {

using namespace std::chrono_literals;
using namespace mdl::presence;
namespace pt = boost::posix_time;

// Area under which the lab's ticket is filed for the manager to find.
constexpr int kContact = 3;
// Shows up as t=SCHED in the recorded queries.
constexpr const char* kTicket = "SCHED";

pt::ptime At(const char* text) { return pt::time_from_string(text); }

// The server's time-zone offsets as the test answers them; the list plays no part here.
class ScriptedTimeZones final : public mdl::timezone::ITimeZoneManager {
public:
    // One recorded question: the zone and the moment for which its offset is wanted. The moment
    // matters because a zone's offset changes over the year.
    struct Ask {
        std::wstring tzid;
        pt::ptime when;
    };
    // Kept in the order asked and never cleared, so tests look at the last entry for the latest
    // question.
    std::vector<Ask> asks;

    bool HasTimeZones() const override { return false; }
    Connection ConnectTimeZonesUpdated(std::function<void()>) override {
        return std::make_shared<boost::signals2::scoped_connection>();
    }
    TimeZones GetTimeZones() const override { return {}; }
    // Gives each question a signal of its own, so that answers reach the right asker even with
    // several waiting. Nothing is answered here; the slot runs when the test calls Reply. The
    // returned connection owns the link: once its last holder lets go, the slot is cut off and a
    // later Reply reaches nobody.
    Connection GetOffsetWhen(const pt::ptime& when, const std::wstring& tzid,
                             OffsetSlot slot) override {
        asks.push_back({tzid, when});
        answers_.push_back(std::make_unique<Answer>());
        return std::make_shared<boost::signals2::scoped_connection>(
            answers_.back()->connect(std::move(slot)));
    }
    // Answers the oldest question not yet answered.
    void Reply(long status, long offsetMs) { (*answers_.at(answered_++))(status, offsetMs); }

private:
    using Answer = boost::signals2::signal<void(long, long)>;
    // Held by pointer so that a signal keeps its address when the vector grows, even if a slot
    // asks a new question during its own call.
    std::vector<std::unique_ptr<Answer>> answers_;
    std::size_t answered_ = 0;
};

// What a listener received. The defaults are what Run returns when the listener was not called in
// time, so document can be null there.
struct Outcome {
    long status = -1;
    std::shared_ptr<PresenceDocument> document;
};

// Runs a started manager against the lab with alice's provisioned settings. Tests start an
// operation, wait for its listener through Run and then read the lab's journal to see which
// requests went out. Time-zone questions go to timeZones, where they wait until a test answers
// them.
struct PresenceManagerTest : ::testing::Test, testsupport::PresenceLab {
    ScriptedTimeZones timeZones;
    // Declared after timeZones, so the object it was given exists before the manager is built and
    // is destroyed after it.
    PresenceManager manager{account, account, tickets, timeZones};

    PresenceManagerTest() : PresenceLab(kContact, "CONTACT", kTicket) {
        // Calls the fixture's own Provision, which hides the base version and takes just the
        // address of the presence API.
        Provision(lab.BaseUrl() + "/api/presence");
        manager.Start();
    }
    // The body runs before members and bases are destroyed, so the manager stops while the
    // account, tickets and time zones it was given still exist.
    ~PresenceManagerTest() override { manager.ForceStop(); }

    void Provision(const std::string& presenceApi) {
        PresenceLab::Provision("<presence-uri>" + presenceApi + "</presence-uri>");
    }
    // The listener keeps a reference to outcome, so the optional must outlive the connection that
    // can still call it.
    IPresenceManager::Listener Into(std::optional<Outcome>& outcome) {
        return [&outcome](long status, std::shared_ptr<PresenceDocument> document) {
            outcome = Outcome{status, std::move(document)};
        };
    }
    // Runs one operation to its end.
    template <typename Start>
    Outcome Run(Start start) {
        // Declared before connection, so on a timeout the connection is cut first and a late
        // answer cannot write to a local that is gone.
        std::optional<Outcome> outcome;
        boost::signals2::scoped_connection connection = start(Into(outcome));
        EXPECT_TRUE(Await([&] { return outcome.has_value(); }));
        return outcome.value_or(Outcome{});
    }
    Outcome Month(const std::wstring& user, int year, int month) {
        return Run([&](auto listener) {
            return manager.GetMonthEvents(user, year, month, std::move(listener));
        });
    }
    Outcome Save(std::shared_ptr<PresenceDocument> document) {
        return Run([&](auto listener) {
            return manager.SavePresences(L"alice", document, std::move(listener));
        });
    }
    // Limited to the presence path, so requests of the tests to other paths do not count.
    std::vector<testsupport::LabServerProcess::JournalEntry> Journal() const {
        return lab.JournalEntriesUnder("/api/presence/");
    }
    // A multiset keeps duplicates, so an occurrence delivered twice fails the comparison.
    // Instances count under their own id, other presences under the presence id.
    static std::multiset<std::wstring> Names(const PresenceDocument& document) {
        std::multiset<std::wstring> names;
        for (const auto& p : document.GetPresences()) names.insert(p->instanceId.value_or(p->id));
        return names;
    }
};

// An empty id makes a new presence when saved, a known id changes the existing one. The ampersand
// in the name makes the saves go through XML escaping as well.
std::shared_ptr<PresenceDocument> OnePresence(const std::wstring& id, const char* start,
                                              const char* end) {
    auto presence = std::make_shared<Presence>();
    presence->id = id;
    presence->name = L"Dentist & co";
    presence->activity = L"away";
    presence->start = At(start);
    presence->end = At(end);
    auto document = std::make_shared<PresenceDocument>();
    document->presences.push_back(presence);
    return document;
}

TEST_F(PresenceManagerTest, MonthFetchExpandsTheWeeklyPresence) {
    const Outcome march = Month(L"alice", 2027, 3);
    EXPECT_EQ(march.status, 200);
    ASSERT_TRUE(march.document);
    EXPECT_EQ(march.document->calendarSyncStatus, CalendarSyncStatus::Successful);
    EXPECT_EQ(march.document->calendarSyncEndDate, At("2027-06-30 00:00:00"));
    // Mondays and Fridays of March 2027, the holiday and the board meeting.
    EXPECT_EQ(Names(*march.document),
              (std::multiset<std::wstring>{L"p1", L"c1", L"p2-2027-03-01", L"p2-2027-03-05",
                                           L"p2-2027-03-08", L"p2-2027-03-12", L"p2-2027-03-15",
                                           L"p2-2027-03-19", L"p2-2027-03-22", L"p2-2027-03-26",
                                           L"p2-2027-03-29"}));
    for (const auto& presence : march.document->GetPresences()) {
        // Occurrences keep the id of their series, so this picks the expanded ones of p2 and skips
        // the rest.
        if (presence->id != L"p2") continue;
        EXPECT_EQ(presence->recurrence->frequency, Frequency::Weekly);
        EXPECT_EQ(presence->end - presence->start, pt::hours(1));
        EXPECT_EQ(presence->seriesStart, At("2027-03-01 11:00:00"));
    }

    // Checks two things at once: the last day is worked out for a leap year, and a user given as a
    // full address becomes a single segment with %40, while the domain segment stays the same.
    const Outcome leapFebruary = Month(L"alice@" + orlisk::ToWideString(lab.Domain()), 2024, 2);
    EXPECT_EQ(leapFebruary.status, 200);
    EXPECT_TRUE(leapFebruary.document->presences.empty());

    const auto journal = Journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].method, "GET");
    EXPECT_EQ(journal[0].path, "/api/presence/" + lab.Domain() + "/alice/presence");
    // The month runs from the first second of day 1 to 23:59:59 of its last day, here the 31st.
    // The colons are escaped in the query.
    EXPECT_EQ(journal[0].query,
              std::string("t=") + kTicket +
                  "&startDate=2027-03-01T00%3A00%3A00Z&endDate=2027-03-31T23%3A59%3A59Z"
                  "&expandRecurrence=true");
    EXPECT_EQ(journal[0].headers.at("accept"), "application/xml; charset=utf-8");
    EXPECT_EQ(journal[1].path,
              "/api/presence/" + lab.Domain() + "/alice%40" + lab.Domain() + "/presence");
    EXPECT_EQ(journal[1].query, std::string("t=") + kTicket +
                                    "&startDate=2024-02-01T00%3A00%3A00Z"
                                    "&endDate=2024-02-29T23%3A59%3A59Z&expandRecurrence=true");
}

TEST_F(PresenceManagerTest, PeriodQueriesFilterByEventType) {
    // Expected query ending and names for one event type. None sends no eventType, and the lab
    // then answers with the same names as for All.
    struct Case {
        EventType type;
        const char* parameter;
        std::multiset<std::wstring> names;
    };
    // The period ends on Monday the 15th at 12:00, after that day's occurrence at 11:00, so p2
    // appears for Friday the 12th and Monday the 15th.
    const Case cases[] = {
        {EventType::Calendar, "&eventType=CALENDAR", {L"c1"}},
        {EventType::Presence, "&eventType=PRESENCE", {L"p1", L"p2-2027-03-12", L"p2-2027-03-15"}},
        {EventType::All, "&eventType=ALL", {L"p1", L"c1", L"p2-2027-03-12", L"p2-2027-03-15"}},
        {EventType::None, "", {L"p1", L"c1", L"p2-2027-03-12", L"p2-2027-03-15"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameter);
        // Empties the journal so that the check for exactly one request holds for each case.
        lab.ClearJournal();
        const Outcome outcome = Run([&](auto listener) {
            return manager.GetEvents(L"alice", At("2027-03-12 00:00:00"), At("2027-03-15 12:00:00"),
                                     std::move(listener), c.type);
        });
        EXPECT_EQ(outcome.status, 200);
        EXPECT_EQ(Names(*outcome.document), c.names);
        const auto journal = Journal();
        ASSERT_EQ(journal.size(), 1u);
        // Testing the end of the query proves for None that nothing follows expandRecurrence.
        EXPECT_TRUE(journal[0].query.ends_with(std::string("&expandRecurrence=true") + c.parameter))
            << journal[0].query;
    }
}

TEST_F(PresenceManagerTest, SavesCreateThenChangeAPresence) {
    // An empty id leads to a POST on the schedule itself, and the id comes from the server's
    // reply. The second save uses that id and becomes a PUT on a path ending in it.
    const Outcome created = Save(OnePresence(L"", "2027-04-01 08:00:00", "2027-04-01 09:30:00"));
    EXPECT_EQ(created.status, 200);
    ASSERT_EQ(created.document->presences.size(), 1u);
    const std::wstring id = created.document->presences.front()->id;
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(created.document->presences.front()->name, L"Dentist & co");

    const Outcome changed = Save(OnePresence(id, "2027-04-02 08:00:00", "2027-04-02 09:00:00"));
    EXPECT_EQ(changed.status, 200);

    const auto journal = Journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].method, "POST");
    EXPECT_EQ(journal[0].path, "/api/presence/" + lab.Domain() + "/alice/presence");
    EXPECT_EQ(journal[0].query, std::string("t=") + kTicket);
    EXPECT_EQ(journal[0].headers.at("content-type"), "application/xml; charset=utf-8");
    // The length is that of the bytes sent, after escaping and encoding.
    EXPECT_EQ(journal[0].headers.at("content-length"), std::to_string(journal[0].body.size()));
    EXPECT_EQ(journal[0].body,
              R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><presence>)"
              "<name>Dentist &amp; co</name><source>INTERNAL</source><activity>away</activity>"
              "<dt-start>2027-04-01T08:00:00Z</dt-start><dt-end>2027-04-01T09:30:00Z</dt-end>"
              "</presence>");
    EXPECT_EQ(journal[1].method, "PUT");
    EXPECT_EQ(journal[1].path,
              "/api/presence/" + lab.Domain() + "/alice/presence/" + orlisk::ToNarrowString(id));
    EXPECT_EQ(journal[1].headers.at("content-type"), "application/xml; charset=utf-8");

    const Outcome april = Month(L"alice", 2027, 4);
    // A single presence in April shows that the PUT moved the first one to 2 April and did not add
    // another.
    ASSERT_EQ(april.document->presences.size(), 1u);
    EXPECT_EQ(april.document->presences.front()->start, At("2027-04-02 08:00:00"));
}

// The saved start is the given UTC time plus the local zone's offset minus the offset of the named
// zone. For UTC that is 8 + 0 - 1 = 07:00, for Brisbane 8 + 10 - 1 = 17:00. The offset has to be
// known first, so the request waits for the answer.
TEST_F(PresenceManagerTest, ZoneSavesWaitForTheOffsetAndShiftByItAgainstTheLocalZone) {
    struct Case {
        const char* localZone;
        const char* shiftedStart;  // for Stockholm at +1 h
    };
    // The start is the local wall clock in UTC (08:00 in UTC, 18:00 in Brisbane); the server
    // gets that wall-clock time as Stockholm's, so that reading it back with Stockholm's offset
    // shows it again.
    const Case cases[] = {{"UTC", "2027-05-03T07:00:00Z"},
                          {"Australia/Brisbane", "2027-05-03T17:00:00Z"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.localZone);
        testsupport::ScopedEnv env;
        env.Set("TZ", c.localZone);
        // The C library rereads TZ here; without the call it could go on using the zone of the
        // previous case.
        tzset();
        lab.ClearJournal();
        auto document = OnePresence(L"", "2027-05-03 08:00:00", "2027-05-03 10:00:00");
        auto& first = *document->presences.front();
        first.timeZoneId = L"Europe/Stockholm";
        first.recurrence->frequency = Frequency::Daily;
        first.recurrence->until = At("2027-05-07 08:00:00");
        std::optional<Outcome> outcome;
        boost::signals2::scoped_connection connection =
            manager.SavePresences(L"alice", document, Into(outcome));
        // The condition is never met, so the loop runs for the full 300 ms. That gives a request
        // sent too early time to reach the journal and fail the next check.
        loop.RunUntil([] { return false; }, 300ms);
        EXPECT_TRUE(Journal().empty());
        ASSERT_FALSE(timeZones.asks.empty());
        EXPECT_EQ(timeZones.asks.back().tzid, L"Europe/Stockholm");
        // The question names the start as it was given, before any shift.
        EXPECT_EQ(timeZones.asks.back().when, At("2027-05-03 08:00:00"));

        timeZones.Reply(200, 3'600'000);
        ASSERT_TRUE(Await([&] { return outcome.has_value(); }));
        EXPECT_EQ(outcome->status, 200);
        const auto journal = Journal();
        ASSERT_EQ(journal.size(), 1u);
        EXPECT_NE(journal[0].body.find(std::string("<dt-start>") + c.shiftedStart),
                  std::string::npos)
            << journal[0].body;
        // The zone name is sent along with the shifted times, since the server needs it to repeat
        // the presence in that zone.
        EXPECT_NE(journal[0].body.find("<tzid>Europe/Stockholm</tzid><recur><freq>DAILY</freq>"),
                  std::string::npos);
    }
    // The last case's env has ended by now, so the C library has to read TZ once more.
    tzset();
}

// A zoned daily presence repeats at its wall-clock time in its zone: over Stockholm's spring
// change the occurrences move an hour earlier in UTC.
TEST_F(PresenceManagerTest, AZonedRepeatKeepsItsWallClockOverADaylightSavingChange) {
    // With UTC as the local zone, the given 09:00 is also the wall-clock time meant for Stockholm.
    // At +1 h the occurrences of 26 and 27 March start at 08:00 UTC; the change on 28 March makes
    // it +2 h, so from then on they start at 07:00 UTC.
    testsupport::ScopedEnv env;
    env.Set("TZ", "UTC");
    tzset();
    auto document = OnePresence(L"", "2027-03-26 09:00:00", "2027-03-26 10:00:00");
    auto& first = *document->presences.front();
    first.timeZoneId = L"Europe/Stockholm";
    first.recurrence->frequency = Frequency::Daily;
    first.recurrence->until = At("2027-03-29 12:00:00");
    std::optional<Outcome> saved;
    boost::signals2::scoped_connection connection =
        manager.SavePresences(L"alice", document, Into(saved));
    // The question must have been asked before Reply, which would otherwise throw.
    ASSERT_TRUE(Await([&] { return !timeZones.asks.empty(); }));
    timeZones.Reply(200, 3'600'000);
    ASSERT_TRUE(Await([&] { return saved.has_value(); }));
    ASSERT_EQ(saved->status, 200);

    const Outcome period = Run([&](auto listener) {
        return manager.GetEvents(L"alice", At("2027-03-26 00:00:00"), At("2027-03-31 00:00:00"),
                                 std::move(listener), EventType::Presence);
    });
    ASSERT_EQ(period.status, 200);
    std::multiset<pt::ptime> starts;
    // The name filter is needed because alice's weekly presence has occurrences on 26 and 29 March
    // too.
    for (const auto& presence : period.document->GetPresences())
        if (presence->name == L"Dentist & co") starts.insert(presence->start);
    EXPECT_EQ(starts,
              (std::multiset<pt::ptime>{At("2027-03-26 08:00:00"), At("2027-03-27 08:00:00"),
                                        At("2027-03-28 07:00:00"), At("2027-03-29 07:00:00")}));
    tzset();
}

TEST_F(PresenceManagerTest, ZoneSaveWhoseOffsetFailsSendsNothingAndSaysSo) {
    testsupport::ScopedEnv env;
    // Both documents differ in their start alone; the zone name need not exist, as the scripted
    // answers decide what happens.
    auto zoned = [](const char* start) {
        auto document = OnePresence(L"", start, "2027-05-10 10:00:00");
        document->presences.front()->timeZoneId = L"Mars/Olympus";
        return document;
    };
    // Both outcomes are declared before the connections, so the listeners are cut off before the
    // optionals they write to end.
    std::optional<Outcome> failed, second;
    boost::signals2::scoped_connection a =
        manager.SavePresences(L"alice", zoned("2027-05-10 08:00:00"), Into(failed));
    // A second save while the first waits keeps its own way through.
    boost::signals2::scoped_connection b =
        manager.SavePresences(L"alice", zoned("2027-05-10 09:00:00"), Into(second));
    // Answers the first question and so the first save. The failure arrives inside this call,
    // which is why the next line checks it without running the loop.
    timeZones.Reply(404, 0);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->status, 404);
    // A failed save still delivers a document, empty but not null, so listeners may look into it
    // without a null check.
    ASSERT_TRUE(failed->document);
    EXPECT_TRUE(failed->document->presences.empty());
    loop.RunUntil([] { return false; }, 300ms);
    // Covers both saves: the first has failed and the second still waits for its offset.
    EXPECT_TRUE(Journal().empty());

    env.Set("TZ", "UTC");
    tzset();
    // An offset of 0 is a valid answer, told from a failure by the status. With UTC as the local
    // zone the times are not shifted at all.
    timeZones.Reply(200, 0);
    ASSERT_TRUE(Await([&] { return second.has_value(); }));
    EXPECT_EQ(second->status, 200);
    // One request for two saves, so the failed one was not sent later either.
    EXPECT_EQ(Journal().size(), 1u);
}

TEST_F(PresenceManagerTest, DeletesAPresenceAndACalendarEvent) {
    // Deletion takes the presence object itself, so the test fetches the real ones first; the
    // start of a calendar event is needed for its request.
    const Outcome march = Month(L"alice", 2027, 3);
    std::shared_ptr<Presence> holiday, board;
    // Reads the plain list and not GetPresences, as series need not be expanded to find these two.
    for (const auto& p : march.document->presences) {
        if (p->id == L"p1") holiday = p;
        if (p->id == L"c1") board = p;
    }
    ASSERT_TRUE(holiday && board);
    lab.ClearJournal();
    for (const auto& presence : {holiday, board}) {
        const Outcome deleted = Run([&](auto listener) {
            return manager.DeletePresence(L"alice", presence, std::move(listener));
        });
        // The 204 of the server is passed on as it is, with an empty document.
        EXPECT_EQ(deleted.status, 204);
        ASSERT_TRUE(deleted.document);
        EXPECT_TRUE(deleted.document->presences.empty());
    }
    const auto journal = Journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].method, "DELETE");
    EXPECT_EQ(journal[0].path, "/api/presence/" + lab.Domain() + "/alice/presence/p1");
    EXPECT_EQ(journal[0].query, std::string("t=") + kTicket);
    // A calendar event is deleted with its start date in the query, while the ordinary presence
    // above is named by the path alone.
    EXPECT_EQ(journal[1].query,
              std::string("t=") + kTicket + "&startDate=2027-03-15T09%3A00%3A00Z");

    EXPECT_EQ(Names(*Month(L"alice", 2027, 3).document).count(L"c1"), 0u);
    EXPECT_EQ(Names(*Month(L"alice", 2027, 3).document).count(L"p1"), 0u);
    // Another user's schedule is their own, named by the user's address.
    const std::wstring bob = L"sip:bob@" + orlisk::ToWideString(lab.Domain());
    EXPECT_EQ(Names(*Month(bob, 2027, 3).document).count(L"c1"), 1u);
}

TEST_F(PresenceManagerTest, BadInputIsRefusedWithoutSending) {
    // An empty document, a null document, month 13 and a null presence are each refused through
    // the listener with kRefused, so callers get their answer there as with any other operation.
    // The journal is checked once after the four, which shows that none of them caused a request.
    const Outcome empty = Save(std::make_shared<PresenceDocument>());
    EXPECT_EQ(empty.status, PresenceManager::kRefused);
    const Outcome none = Save(nullptr);
    EXPECT_EQ(none.status, PresenceManager::kRefused);
    const Outcome month = Month(L"alice", 2027, 13);
    EXPECT_EQ(month.status, PresenceManager::kRefused);
    const Outcome nobody = Run([&](auto listener) {
        return manager.DeletePresence(L"alice", nullptr, std::move(listener));
    });
    EXPECT_EQ(nobody.status, PresenceManager::kRefused);
    EXPECT_TRUE(Journal().empty());

    // Path separators in a user or id stay inside their segment.
    const Outcome climbing = Month(L"../../commlog/x/alice", 2027, 3);
    EXPECT_EQ(climbing.status, 404);
    const auto journal = Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].path,
              "/api/presence/" + lab.Domain() + "/..%2F..%2Fcommlog%2Fx%2Falice/presence");
}

TEST_F(PresenceManagerTest, TicketsGoOnlyToTheServersHttpsOrigin) {
    // Points the presence API at the lab's plain HTTP address. The request is not made, since it
    // would carry the ticket unencrypted, and the listener gets status 0.
    Provision(lab.PlainBaseUrl() + "/api/presence");
    const Outcome plain = Month(L"alice", 2027, 3);
    EXPECT_EQ(plain.status, 0);
    EXPECT_TRUE(Journal().empty());
}

TEST_F(PresenceManagerTest, HostileAndFailedRepliesReachTheListener) {
    struct Case {
        const char* fault;
        long status;
    };
    // XML that is cut short or declares an external entity is reported as 500 although the server
    // answered 200, so listeners cannot take it for an empty schedule. A refusal keeps its own
    // code, and a dropped connection gives 0 because there was no answer to take a code from.
    const Case cases[] = {
        {R"("status": 200, "body": "<presences><presence><name>cut")", 500},
        {R"("status": 200, "body": "<!DOCTYPE p [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><presence><name>&x;</name></presence>")",
         500},
        {R"("status": 403, "body": "no")", 403},
        {R"("drop": true)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // No times is given, so the fault is removed explicitly after the fetch and before the
        // next case arms its own.
        lab.Admin("POST", "/_admin/faults",
                  std::string(R"({"path": "/api/presence/", )") + c.fault + "}");
        const Outcome outcome = Month(L"alice", 2027, 3);
        lab.Admin("DELETE", "/_admin/faults");
        EXPECT_EQ(outcome.status, c.status);
        // Listeners get a document on failure too, which lets them read it without a null check.
        ASSERT_TRUE(outcome.document);
        for (const auto& p : outcome.document->presences) EXPECT_NE(p->name, L"root:x:0:0");
    }
    // 204 with no body is an empty document.
    lab.Admin("POST", "/_admin/faults",
              R"({"path": "/api/presence/", "times": 1, "status": 204, "body": ""})");
    const Outcome noContent = Month(L"alice", 2027, 3);
    EXPECT_EQ(noContent.status, 204);
    // A missing body is no parse error when the status is 204.
    EXPECT_TRUE(noContent.document->presences.empty());
}

TEST_F(PresenceManagerTest, StoppingDropsRequestsUnderWay) {
    // The delay keeps the request open long enough for ForceStop to come in the middle of it.
    lab.Admin("POST", "/_admin/faults", R"({"path": "/api/presence/", "delayMs": 500})");
    std::optional<Outcome> outcome;
    boost::signals2::scoped_connection connection =
        manager.GetMonthEvents(L"alice", 2027, 3, Into(outcome));
    // The fixture's destructor stops the manager again, so ForceStop must bear being called twice.
    manager.ForceStop();
    // Waits well past the 500 ms delay, so an answer that had survived the stop would have arrived
    // by now.
    loop.RunUntil([] { return false; }, 1500ms);
    // After a stop the listener hears nothing at all, not even a failure, so callers must not wait
    // for a last call.
    EXPECT_FALSE(outcome.has_value());
}

}  // namespace
