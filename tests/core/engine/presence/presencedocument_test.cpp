/*
 * Checks both directions between presence XML and PresenceDocument, and the expansion of repeating
 * presences into their instances. Read and ReadOne turn literal XML into objects for the reader
 * tests, while MakePresence and Written build objects and return their XML without the declaration
 * for the writer tests. Expansion happens in GetPresences and not while reading, so
 * document.presences still holds the series as they were sent. A round trip and a check of the
 * frequency names tie the two directions together.
 */
#include "engine/presence/presencedocument.h"

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "engine/presence/presencedocumentreader.h"
#include "engine/presence/writepresences.h"
#include "xml/parseexception.h"

namespace {

using namespace mdl::presence;
namespace pt = boost::posix_time;

// Takes the form with a space, as in 2027-01-04 09:00:00, and not the T and Z form used inside the
// documents.
pt::ptime At(const char* text) { return pt::time_from_string(text); }

constexpr const char* kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// A parse error leaves as an exception, so tests of malformed text call ReadPresenceDocument
// themselves.
PresenceDocument Read(const std::string& xml) {
    PresenceDocument document;
    ReadPresenceDocument(xml, document);
    return document;
}

// One presence with the given children, read from a bare `presence` root.
Presence ReadOne(const std::string& children) {
    // The presence is returned as a copy because the document ends with this function; instances
    // it points to are shared and live on with the copy.
    const auto document = Read("<presence>" + children + "</presence>");
    EXPECT_EQ(document.presences.size(), 1u);
    return *document.presences.front();
}

TEST(PresenceDocumentReader, ReadsAScheduleWithSyncAttributes) {
    // The first presence carries its id as an attribute, the second as a child element, and both
    // must read. The name nested in unknown must not replace the presence's own name.
    const auto document = Read(R"(<?xml version="1.0"?>
<presences external-sync-enddate="2026-12-31T00:00:00Z" calendar-sync-end-date="2027-01-31T00:00:00Z"
           calendar-sync-status="calendar-sync-cached-events-only">
  <presence presenceId="p1">
    <name>Holiday &amp; travel</name><activity>away</activity><role>private</role>
    <note>Back Monday</note><priority>7</priority><modifiable>true</modifiable>
    <source>INTERNAL</source><dt-start>2026-12-20T08:00:00Z</dt-start>
    <dt-end>2026-12-28T17:00:00Z</dt-end><tzid>Europe/Helsinki</tzid>
    <unknown><name>not mine</name></unknown>
  </presence>
  <presence>
    <presenceId>c9</presenceId><name>Board meeting</name><source>CALENDAR</source>
    <busyType>BUSY</busyType><private>false</private><deleted>true</deleted>
  </presence>
</presences>)");
    EXPECT_EQ(document.calendarSyncStatus, CalendarSyncStatus::CachedEventsOnly);
    EXPECT_EQ(document.externalSyncEndDate, At("2026-12-31 00:00:00"));
    EXPECT_EQ(document.calendarSyncEndDate, At("2027-01-31 00:00:00"));
    ASSERT_EQ(document.presences.size(), 2u);

    const Presence& holiday = *document.presences.front();
    EXPECT_EQ(holiday.id, L"p1");
    EXPECT_EQ(holiday.name, L"Holiday & travel");
    EXPECT_EQ(holiday.activity, L"away");
    EXPECT_EQ(holiday.role, L"private");
    EXPECT_EQ(holiday.note, L"Back Monday");
    EXPECT_EQ(holiday.priority, 7);
    EXPECT_EQ(holiday.modifiable, true);
    EXPECT_EQ(holiday.source, Source::Internal);
    EXPECT_EQ(holiday.start, At("2026-12-20 08:00:00"));
    EXPECT_EQ(holiday.end, At("2026-12-28 17:00:00"));
    EXPECT_EQ(holiday.timeZoneId, L"Europe/Helsinki");
    // On an optional, EXPECT_FALSE asks that no value was read. That differs from the comparison
    // of calendarPrivateEvent with false below, which needs the element to have been present.
    EXPECT_FALSE(holiday.deleted);
    EXPECT_FALSE(holiday.calendarBusyType);

    const Presence& meeting = *document.presences.back();
    EXPECT_EQ(meeting.id, L"c9");
    EXPECT_EQ(meeting.source, Source::Calendar);
    EXPECT_EQ(meeting.calendarBusyType, L"BUSY");
    EXPECT_EQ(meeting.calendarPrivateEvent, false);
    EXPECT_EQ(meeting.deleted, true);
    EXPECT_FALSE(meeting.note);
    // A date that was not sent reads as not_a_date_time, so callers must test for that before
    // doing arithmetic with it.
    EXPECT_TRUE(meeting.start.is_not_a_date_time());
}

TEST(PresenceDocumentReader, SingleRootAndUnknownSyncStatus) {
    auto single = Read(R"(<presence presenceId="x"><name>n</name></presence>)");
    ASSERT_EQ(single.presences.size(), 1u);
    EXPECT_EQ(single.presences.front()->id, L"x");
    EXPECT_FALSE(single.calendarSyncStatus);
    EXPECT_TRUE(single.calendarSyncEndDate.is_not_a_date_time());

    // An unknown status and an unreadable date are dropped without failing the document; both
    // fields stay as if the attributes were absent.
    auto odd = Read(R"(<presences calendar-sync-status="sync-ok" external-sync-enddate="soon"/>)");
    EXPECT_FALSE(odd.calendarSyncStatus);
    EXPECT_TRUE(odd.externalSyncEndDate.is_not_a_date_time());
    EXPECT_TRUE(odd.presences.empty());

    // A presence counts under the expected root elements; inside a foreign root it is ignored, and
    // that is no error.
    EXPECT_TRUE(Read("<other><presence/></other>").presences.empty());
}

TEST(PresenceDocumentReader, FieldValuesThatDoNotRead) {
    // Expected state after reading the children; an unset optional means the text gave no value.
    // Source has no unset state and starts as Internal.
    struct Case {
        const char* children;
        std::optional<int> priority;
        std::optional<bool> modifiable;
        Source source;
        bool hasStart;
    };
    // A number must be whole and fit an int: 7x and 99999999999 leave the priority unset. A
    // boolean behaves differently, as TRUE and 1 read as false and not as unset. For source and
    // dt-start, a later value that does not read keeps the earlier one, so CALENDAR followed by
    // OTHER stays Calendar.
    const Case cases[] = {
        {"<priority>7</priority>", 7, std::nullopt, Source::Internal, false},
        {"<priority>-3</priority>", -3, std::nullopt, Source::Internal, false},
        {"<priority>+4</priority>", 4, std::nullopt, Source::Internal, false},
        {"<priority>high</priority>", std::nullopt, std::nullopt, Source::Internal, false},
        {"<priority>7x</priority>", std::nullopt, std::nullopt, Source::Internal, false},
        {"<priority>99999999999</priority>", std::nullopt, std::nullopt, Source::Internal, false},
        {"<modifiable>TRUE</modifiable>", std::nullopt, false, Source::Internal, false},
        {"<modifiable>1</modifiable>", std::nullopt, false, Source::Internal, false},
        {"<source>CALENDAR</source><source>OTHER</source>", std::nullopt, std::nullopt,
         Source::Calendar, false},
        {"<dt-start>tomorrow</dt-start>", std::nullopt, std::nullopt, Source::Internal, false},
        {"<dt-start>2026-01-01T00:00:00Z</dt-start><dt-start>x</dt-start>", std::nullopt,
         std::nullopt, Source::Internal, true},
    };
    for (const auto& c : cases) {
        // Names the XML of the failing row, since the checks below look the same for each case.
        SCOPED_TRACE(c.children);
        const Presence presence = ReadOne(c.children);
        EXPECT_EQ(presence.priority, c.priority);
        EXPECT_EQ(presence.modifiable, c.modifiable);
        EXPECT_EQ(presence.source, c.source);
        EXPECT_EQ(!presence.start.is_not_a_date_time(), c.hasStart);
    }
}

TEST(PresenceDocumentReader, RecurrenceAndInstances) {
    // The unknown day XX is skipped without losing its neighbours, which gives the mask Monday |
    // Friday. The count of 4 is not kept here because the recurrence already ends by its until
    // date.
    const Presence weekly = ReadOne(
        "<recur><freq>WEEKLY</freq><until>2027-06-30T00:00:00Z</until>"
        "<byday>MO,XX,FR</byday><count>4</count></recur>");
    EXPECT_EQ(weekly.recurrence->frequency, Frequency::Weekly);
    EXPECT_EQ(weekly.recurrence->until, At("2027-06-30 00:00:00"));
    EXPECT_EQ(weekly.recurrence->byDay, Monday | Friday);
    EXPECT_FALSE(weekly.recurrence->count);

    // Instances replace a recurrence read before them and keep one read after them.
    const std::string instances =
        R"(<instances><instance instanceId="i1"><dt-start>2027-01-04T09:00:00Z</dt-start>)"
        R"(<dt-end>2027-01-04T10:00:00Z</dt-end></instance>)"
        R"(<instance instanceId="i2"><deleted>true</deleted></instance></instances>)";
    // Used on either side of the instances to show that element order matters: recur before them
    // ends with frequency None, recur after them with Daily.
    const std::string recur = "<recur><freq>DAILY</freq></recur>";
    EXPECT_EQ(ReadOne(recur + instances).recurrence->frequency, Frequency::None);
    const Presence kept = ReadOne(instances + recur);
    EXPECT_EQ(kept.recurrence->frequency, Frequency::Daily);
    ASSERT_EQ(kept.instances.size(), 2u);
    EXPECT_EQ(kept.instances[0]->instanceId, L"i1");
    EXPECT_EQ(kept.instances[0]->start, At("2027-01-04 09:00:00"));
    EXPECT_FALSE(kept.instances[0]->deleted);
    EXPECT_EQ(kept.instances[1]->instanceId, L"i2");
    EXPECT_EQ(kept.instances[1]->deleted, true);
}

TEST(PresenceDocumentReader, RefusesDocumentsThatAreNotWellFormed) {
    // Three ways to be malformed: no root at all, elements left open at the end, and an end tag
    // that does not match its start.
    for (const char* xml : {"", "<presences><presence>", "<presence></presences>"}) {
        PresenceDocument document;
        EXPECT_THROW(ReadPresenceDocument(xml, document), XMLSAX::ParseException) << xml;
    }
}

TEST(PresenceDocumentExpansion, RepeatingPresencesStandForTheirInstances) {
    // The recur element of daily follows its instances, so its frequency survives and the series
    // expands. In odd it comes before them and names no known frequency, so that presence ends
    // without one.
    const auto document = Read(R"(<presences>
<presence presenceId="once"><name>once</name><dt-start>2027-01-01T00:00:00Z</dt-start></presence>
<presence presenceId="daily"><name>daily</name><note>n</note>
  <dt-start>2027-01-04T09:00:00Z</dt-start><dt-end>2027-01-08T10:00:00Z</dt-end>
  <instances>
    <instance instanceId="d1"><dt-start>2027-01-04T09:00:00Z</dt-start><dt-end>2027-01-04T10:00:00Z</dt-end></instance>
    <instance instanceId="d2"><dt-start>2027-01-05T09:00:00Z</dt-start><dt-end>2027-01-05T10:00:00Z</dt-end><deleted>false</deleted></instance>
  </instances>
  <recur><freq>DAILY</freq></recur></presence>
<presence presenceId="odd"><name>odd</name><recur><freq>FORTNIGHTLY</freq></recur>
  <instances><instance instanceId="o1"/></instances></presence>
</presences>)");
    const auto presences = document.GetPresences();
    // Three presences become four: once stays itself, daily gives way to d1 and d2, and odd stands
    // for itself although it has an instance, because it has no frequency.
    ASSERT_EQ(presences.size(), 4u);
    std::set<std::wstring> seen;
    // An expanded presence is known by its instance id and a plain one by its own id. A set is
    // used so that the check does not depend on order; the size check above already rules out
    // duplicates.
    for (const auto& p : presences) seen.insert(p->instanceId.value_or(p->id));
    EXPECT_EQ(seen, (std::set<std::wstring>{L"once", L"d1", L"d2", L"odd"}));

    // An unset instanceId never equals a text, so plain presences are passed over.
    const auto second = std::find_if(presences.begin(), presences.end(),
                                     [](const auto& p) { return p->instanceId == L"d2"; });
    // The first dereference takes the shared pointer from the iterator, the second the presence.
    const Presence& d2 = **second;
    // Id and note come from the series, while start, end and deleted come from the instance. The
    // times of the series move to seriesStart and seriesEnd: d2 runs from 09:00 to 10:00 on 5
    // January inside a series from 4 to 8 January.
    EXPECT_EQ(d2.id, L"daily");
    EXPECT_EQ(d2.note, L"n");
    EXPECT_EQ(d2.start, At("2027-01-05 09:00:00"));
    EXPECT_EQ(d2.end, At("2027-01-05 10:00:00"));
    EXPECT_EQ(d2.seriesStart, At("2027-01-04 09:00:00"));
    EXPECT_EQ(d2.seriesEnd, At("2027-01-08 10:00:00"));
    EXPECT_EQ(d2.deleted, false);
    // An expanded presence carries no instances of its own, so it stands for a single occurrence.
    EXPECT_TRUE(d2.instances.empty());
    // The instance presence shares the series' recurrence.
    EXPECT_EQ(d2.recurrence, (*std::next(document.presences.begin()))->recurrence);
}

// Sets the name and leaves the rest at its defaults. A new Presence already has a recurrence
// object, so the tests write through that pointer without creating one.
std::shared_ptr<Presence> MakePresence(const wchar_t* name) {
    auto presence = std::make_shared<Presence>();
    presence->name = name;
    return presence;
}

std::string Written(std::initializer_list<std::shared_ptr<Presence>> presences) {
    PresenceDocument document;
    document.presences.assign(presences);
    const std::string xml = WritePresences(document);
    // rfind with position 0 can match at the start alone, so this tests for a prefix and does not
    // search the whole text.
    EXPECT_EQ(xml.rfind(kDeclaration, 0), 0u);
    return xml.substr(std::string(kDeclaration).size());
}

TEST(PresenceDocumentWriter, WritesFieldsInOrderAndOnlyWhenSet) {
    auto full = MakePresence(L"Trip <A&B>");
    // The id, the busy type and the instances are set here but missing from the expected text: the
    // writer does not send them.
    full->id = L"never-written";
    full->priority = 7;
    full->deleted = false;
    full->modifiable = true;
    full->activity = L"away";
    full->role = L"work";
    // The fraction is dropped and not rounded up, so 09:00:00.750 is written as 09:00:00Z.
    full->start = At("2027-01-04 09:00:00.750");
    full->end = At("2027-01-04 10:00:00");
    full->note = L"\u00e5 bient\u00f4t";
    full->timeZoneId = L"Europe/Paris";
    full->calendarBusyType = L"BUSY";
    full->instances.push_back(std::make_shared<PresenceInstance>());
    full->recurrence->frequency = Frequency::Weekly;
    full->recurrence->byDay = Monday | Friday;
    full->recurrence->count = 3;

    // Shows the least a presence writes: an empty name still gets its element, while unset texts,
    // an unset end and a recurrence without frequency leave nothing behind.
    auto bare = MakePresence(L"");
    bare->priority = 0;
    bare->source = Source::Calendar;
    bare->start = At("2027-01-05 00:00:00");

    EXPECT_EQ(Written({full, bare}),
              "<presence><name>Trip &lt;A&amp;B&gt;</name><priority>true</priority>"
              "<deleted>false</deleted><source>INTERNAL</source><modifiable>true</modifiable>"
              "<activity>away</activity><role>work</role>"
              "<dt-start>2027-01-04T09:00:00Z</dt-start><dt-end>2027-01-04T10:00:00Z</dt-end>"
              "<note>\xc3\xa5 bient\xc3\xb4t</note><tzid>Europe/Paris</tzid>"
              "<recur><freq>WEEKLY</freq><count>3</count><byday>MO,FR</byday></recur></presence>"
              "<presence><name></name><priority>false</priority><source>CALENDAR</source>"
              "<dt-start>2027-01-05T00:00:00Z</dt-start></presence>");
}

TEST(PresenceDocumentWriter, Recurrences) {
    struct Case {
        Frequency frequency;
        const char* until;
        std::optional<int> count;
        std::optional<unsigned> days;
        const char* recur;
    };
    // Frequency None writes no recur even with a count and days set. An until date wins over a
    // count, so the weekly case with both omits the 5. Days are written for Weekly and left out
    // for Daily; a mask of 0 still gives an empty byday, whereas unset days give none.
    const Case cases[] = {
        {Frequency::None, nullptr, 3, Monday, ""},
        {Frequency::Daily, nullptr, std::nullopt, Monday | Friday,
         "<recur><freq>DAILY</freq></recur>"},
        {Frequency::Weekly, "2027-02-01 00:00:00", 5, Sunday | Saturday,
         "<recur><freq>WEEKLY</freq><until>2027-02-01T00:00:00Z</until><byday>SU,SA</byday></"
         "recur>"},
        {Frequency::Weekly, nullptr, std::nullopt, 0u,
         "<recur><freq>WEEKLY</freq><byday></byday></recur>"},
        {Frequency::Yearly, nullptr, 2, std::nullopt,
         "<recur><freq>YEARLY</freq><count>2</count></recur>"},
    };
    for (const auto& c : cases) {
        auto presence = MakePresence(L"r");
        // A source value without a name writes no source element, which keeps the expected text
        // down to the name and the recurrence.
        presence->source = static_cast<Source>(5);
        presence->recurrence->frequency = c.frequency;
        if (c.until) presence->recurrence->until = At(c.until);
        presence->recurrence->count = c.count;
        presence->recurrence->byDay = c.days;
        EXPECT_EQ(Written({presence}),
                  std::string("<presence><name>r</name>") + c.recur + "</presence>");
    }
}

TEST(PresenceDocumentWriter, EmptyDocumentIsTheDeclarationAlone) {
    // The writer puts no root of its own around the presences, so nothing follows the declaration.
    EXPECT_EQ(WritePresences(PresenceDocument{}), kDeclaration);
}

// Uses exactly one presence because the writer adds no enclosing root: two would give two
// top-level elements, which does not read as well-formed XML. The times have whole seconds, as
// fractions would not survive.
TEST(PresenceDocumentWriter, WrittenPresencesReadBack) {
    auto presence = MakePresence(L"Lunch & more");
    presence->activity = L"lunch";
    presence->start = At("2027-03-01 11:00:00");
    presence->end = At("2027-03-01 12:00:00");
    presence->recurrence->frequency = Frequency::Weekly;
    presence->recurrence->until = At("2027-06-01 00:00:00");
    presence->recurrence->byDay = Tuesday | Thursday;
    PresenceDocument document;
    document.presences.push_back(presence);

    const auto read = Read(WritePresences(document));
    ASSERT_EQ(read.presences.size(), 1u);
    const Presence& back = *read.presences.front();
    EXPECT_EQ(back.name, presence->name);
    EXPECT_EQ(back.activity, presence->activity);
    EXPECT_EQ(back.start, presence->start);
    EXPECT_EQ(back.end, presence->end);
    EXPECT_EQ(back.recurrence->until, presence->recurrence->until);
    EXPECT_EQ(back.recurrence->byDay, presence->recurrence->byDay);
}

TEST(PresenceFrequency, NamesBothWays) {
    for (auto f : {Frequency::Hourly, Frequency::Daily, Frequency::Weekly, Frequency::Monthly,
                   Frequency::Yearly})
        EXPECT_EQ(FrequencyFromText(FrequencyToText(f)), f);
    // Names match by exact case; anything else reads as None.
    EXPECT_EQ(FrequencyFromText(L"weekly"), Frequency::None);
    EXPECT_EQ(FrequencyToText(Frequency::None), L"");
    // A value outside the enumeration gives an empty name, as None does, and does not fail.
    EXPECT_EQ(FrequencyToText(static_cast<Frequency>(9)), L"");
}

}  // namespace
