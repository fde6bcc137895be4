// The time-zone service's replies read as tables of documents.
#include "engine/presence/timezonexml.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/presence/itimezone.h"
#include "engine/presence/offsetwhendocument.h"
#include "engine/presence/timezonedocument.h"

namespace {

using namespace mdl::timezone;

TEST(TimeZoneOffsetText, OnlyASigned32BitWholeNumberReads) {
    struct Case {
        const wchar_t* text;
        bool read;
        long value;
    };
    // The limits are those of a signed 32-bit number, whatever the width of long: 2147483647 reads
    // and 2147483648 does not. One leading sign is allowed, but spaces, fractions and trailing
    // text are refused.
    const Case cases[] = {
        {L"+60", true, 60},
        {L"-90", true, -90},
        {L"3600000", true, 3600000},
        {L"2147483647", true, 2147483647},
        {L"-2147483648", true, -2147483647L - 1},
        {L"2147483648", false, 7},
        {L"1.5", false, 7},
        {L"60 min", false, 7},
        {L" 60", false, 7},
        {L"+", false, 7},
        {L"+-5", false, 7},
        {L"", false, 7},
    };
    for (const Case& c : cases) {
        // The 7 is a marker. A failed read must leave the variable as it was, so a caller's
        // default survives text that is no number.
        long value = 7;
        EXPECT_EQ(xml::ReadOffset(c.text, value), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// The members are filled by position in ReadZones, so their order must match the order of the
// getters there. The defaulted comparison lets whole lists be compared in one check.
struct ReadZone {
    std::wstring tzid, region, country, city;
    long offset;
    bool operator==(const ReadZone&) const = default;
};

// Nothing is sorted or merged here, so the order and the duplicates of the document show through.
// Ordering by id and dropping duplicates belong to the manager.
std::vector<ReadZone> ReadZones(const TimeZoneDocument& document) {
    std::vector<ReadZone> zones;
    for (const auto& z : document.timeZones)
        zones.push_back(
            {z->GetTzId(), z->GetRegion(), z->GetCountry(), z->GetCity(), z->GetOffset()});
    return zones;
}

TEST(TimeZoneListDocument, ReadsZonesInDocumentOrder) {
    struct Case {
        const char* name;
        std::string body;
        bool reads;
        std::vector<ReadZone> zones;
    };
    const ReadZone stockholm{L"Europe/Stockholm", L"Europe", L"Sweden", L"Stockholm", 3600000};
    const std::string stockholmXml =
        "<timezone><tzid> Europe/Stockholm </tzid><offset>3600000</offset><city>Stockholm</city>"
        "<country>Sweden</country><region>Europe</region></timezone>";
    // A zone counts once its element is closed: in the cut body Stockholm is kept, the unfinished
    // B is not, and the read reports failure. Only zones directly under the root count, so the one
    // inside the note is passed over. An empty body is a successful read of no zones, which is why
    // the manager treats an empty 200 as loaded.
    const Case cases[] = {
        {"one zone, trimmed", "<timezones>" + stockholmXml + "</timezones>", true, {stockholm}},
        {"document order kept, duplicates too",
         "<timezones><timezone><tzid>Z</tzid></timezone>" + stockholmXml +
             "<timezone><tzid>Z</tzid><offset>5</offset></timezone></timezones>",
         true,
         {{L"Z", L"", L"", L"", 0}, stockholm, {L"Z", L"", L"", L"", 5}}},
        {"a zone with no children still counts",
         "<timezones><timezone/></timezones>",
         true,
         {{L"", L"", L"", L"", 0}}},
        {"prefixes and unknown elements play no part",
         "<x:timezones xmlns:x='urn:x'><x:note><x:timezone><x:tzid>N</x:tzid></x:timezone>"
         "</x:note><x:timezone><x:tzid>A</x:tzid><x:offset>-90</x:offset><extra>1</extra>"
         "</x:timezone></x:timezones>",
         true,
         {{L"A", L"", L"", L"", -90}}},
        {"names match with exact case",
         "<timezones><TimeZone><tzid>A</tzid></TimeZone></timezones>",
         true,
         {}},
        {"texts beyond ASCII come back as they were sent",
         "<timezones><timezone><tzid>America/S\xC3\xA3o_Paulo</tzid><city>S\xC3\xA3o Paulo</city>"
         "<country>C\xC3\xB4te d\xE2\x80\x99Ivoire</country><region>\xF0\x9D\x94\xB8</region>"
         "</timezone></timezones>",
         true,
         {{L"America/S\u00E3o_Paulo", L"\U0001D538", L"C\u00F4te d\u2019Ivoire", L"S\u00E3o Paulo",
           0}}},
        {"an offset that is no number stays 0",
         "<timezones><timezone><tzid>A</tzid><offset>one</offset></timezone></timezones>",
         true,
         {{L"A", L"", L"", L"", 0}}},
        {"empty body", "", true, {}},
        {"cut body keeps the zones before the fault",
         "<timezones>" + stockholmXml + "<timezone><tzid>B</tzid>",
         false,
         {stockholm}},
        {"not XML", "timezones: none", false, {}},
    };
    for (const Case& c : cases) {
        // A new document for each case, so zones from one case can't appear in the next.
        TimeZoneDocument document;
        EXPECT_EQ(xml::ReadTimeZones(c.body, document), c.reads) << c.name;
        EXPECT_EQ(ReadZones(document), c.zones) << c.name;
    }
}

// The entity points at a local file. The result of the read is left open: either no zone is
// delivered, or its id is "A" with nothing from the file after it.
TEST(TimeZoneListDocument, ExternalEntitiesAreNotRead) {
    TimeZoneDocument document;
    xml::ReadTimeZones(
        "<!DOCTYPE t [<!ENTITY e SYSTEM 'file:///etc/hostname'>]><timezones>"
        "<timezone><tzid>A&e;</tzid></timezone></timezones>",
        document);
    for (const auto& zone : document.timeZones) EXPECT_EQ(zone->GetTzId(), L"A");
}

TEST(TimeZoneOffsetDocument, TheLastZonesOffsetCounts) {
    struct Case {
        const char* body;
        bool reads;
        long offset;
    };
    // With offsets 1 and then -2 the result is -2. A missing offset leaves 0, which looks the same
    // as a real offset of zero. In the cut reply the 60 from the finished zone stays although the
    // read fails, and the manager passes it on with status 500.
    const Case cases[] = {
        {"<timezones><timezone><tzid>A</tzid><offset>7200000</offset></timezone></timezones>", true,
         7200000},
        {"<timezones><timezone><offset>1</offset></timezone><timezone><offset>-2</offset>"
         "</timezone></timezones>",
         true, -2},
        {"<timezones/>", true, 0},
        {"<timezones><timezone><tzid>A</tzid></timezone></timezones>", true, 0},
        {"", true, 0},
        {"<timezones><timezone><offset>60</offset></timezone><timezone>", false, 60},
        {"<html>busy</html", false, 0},
    };
    for (const Case& c : cases) {
        OffsetWhenDocument document;
        EXPECT_EQ(xml::ReadOffsetWhen(c.body, document), c.reads) << c.body;
        EXPECT_EQ(document.offset, c.offset) << c.body;
    }
}

}  // namespace
