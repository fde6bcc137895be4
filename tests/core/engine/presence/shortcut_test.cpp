/*
 * Pins down the shortcut entity, its two XML forms and the end time worked out from a duration.
 * One form is the server's, with long element names under presenceShortcut; the other is the local
 * one, with short names under ss and s, and ReadShortcuts takes both. Make builds a shortcut with
 * fixed values and Fields flattens one to a line of text, so whole shortcuts are compared at once.
 * Reader tests go from XML to such lines, writer tests compare exact text, and the round trip
 * joins the two.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "engine/presence/shortcut.h"
#include "engine/presence/shortcutdocument.h"
#include "engine/presence/shortcutmanager.h"

namespace {

using mdl::presence::IShortcut;
using mdl::presence::Shortcut;
using mdl::presence::ShortcutList;
using mdl::presence::ShortcutManager;
namespace pt = boost::posix_time;

// Every field of a shortcut as one comparable line.
std::wstring Fields(const IShortcut& s) {
    // Enums are printed as numbers and empty fields leave bars side by side.
    // "a|||dnd|d0|0min|o0|m1|+46|" is id a without name or activity, not available, duration type
    // 0, 0 minutes, order 0, diversion mode 1 to +46, and no image.
    return s.GetId() + L"|" + s.GetName() + L"|" + s.GetActivityId() + L"|" +
           (s.IsAvailable() ? L"available" : L"dnd") + L"|d" +
           std::to_wstring(s.GetDurationType()) + L"|" + std::to_wstring(s.GetDurationMinutes()) +
           L"min|o" + std::to_wstring(s.GetOrder()) + L"|m" +
           std::to_wstring(s.GetDiversionMode()) + L"|" + s.GetDiversionNumber() + L"|" +
           s.GetImageId();
}

// Keeps the list's order, so comparing the result checks the sequence as well as the contents.
std::vector<std::wstring> AllFields(const ShortcutList& list) {
    std::vector<std::wstring> out;
    for (const auto& s : list) out.push_back(Fields(*s));
    return out;
}

std::shared_ptr<Shortcut> Make(const std::wstring& id, const std::wstring& name,
                               mdl::presence::ShortcutDiversionMode mode,
                               const std::wstring& number) {
    auto s = Shortcut::Create();
    s->SetId(id);
    s->SetName(name);
    s->SetActivityId(L"lunch");
    s->SetAvailable(true);
    s->SetDurationType(mdl::presence::MINUTES);
    s->SetDurationMinutes(45);
    s->SetOrder(3);
    s->SetDiversionMode(mode);
    s->SetDiversionNumber(number);
    // Carries the ic_shortcut_ prefix because the local reader turns a bare "coffee" into this
    // name; a bare one would not come back unchanged from the round trip.
    s->SetImageId(L"ic_shortcut_coffee");
    return s;
}

TEST(ShortcutEntity, ANewShortcutHasAFreshUuidAndEmptyFields) {
    const Shortcut a, b;
    EXPECT_NE(a.GetId(), b.GetId());
    for (const std::wstring& id : {a.GetId(), b.GetId()}) {
        // A UUID in text form is 32 hex digits and 4 dashes. The length is asserted first because
        // the next line indexes up to position 23.
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[at], L'-') << id;
    }
    EXPECT_EQ(Fields(a), a.GetId() + L"|||dnd|d0|0min|o0|m0||");
}

TEST(ShortcutEntity, NameAndNumberKeepSixtyFourCharactersOtherTextsAll) {
    struct Case {
        std::wstring text;
        std::size_t kept;
    };
    // Characters outside the basic plane count as one each.
    const Case cases[] = {{std::wstring(64, L'n'), 64},
                          {std::wstring(65, L'n'), 64},
                          {std::wstring(70, L'\U0001F600'), 64},
                          {L"", 0}};
    for (const Case& c : cases) {
        Shortcut s;
        s.SetName(c.text);
        s.SetDiversionNumber(c.text);
        // The excess is cut from the end: 65 characters keep their first 64, exactly 64 stay
        // whole, and empty text stays empty.
        EXPECT_EQ(s.GetName(), c.text.substr(0, c.kept));
        EXPECT_EQ(s.GetDiversionNumber(), c.text.substr(0, c.kept));
    }
    Shortcut s;
    // Well past 64, to show that the limit on name and number does not reach these two fields.
    s.SetActivityId(std::wstring(200, L'a'));
    s.SetImageId(std::wstring(200, L'i'));
    EXPECT_EQ(s.GetActivityId().size(), 200u);
    EXPECT_EQ(s.GetImageId().size(), 200u);
}

TEST(ShortcutEntity, CopyAssignmentTakesEveryFieldTheIdIncluded) {
    // Starts with a fresh id of its own, so the comparison fails unless the assignment replaces
    // that with "x".
    Shortcut stored;
    const auto edited = Make(L"x", L"Lunch", mdl::presence::DIVERSION_OVERRIDE, L"+4611");
    stored = *edited;
    EXPECT_EQ(Fields(stored), Fields(*edited));
}

TEST(ShortcutDocumentReader, ReadsEitherFormWithItsRules) {
    struct Case {
        const char* name;
        std::string xml;
        // One Fields line per shortcut in document order; an empty list means nothing was read. A
        // missing id stays empty here, unlike in a newly created shortcut, which gets a UUID.
        std::vector<std::wstring> expected;
    };
    // In the server form a number decides the diversion first: with one the mode is 1, whether the
    // apply flag is absent or false. Without one, true gives 2, and false or no flag gives 0. In
    // the local form divmode 0 with a number also becomes 1, and the unknown 9 falls back to 0.
    // Values that cannot be read leave the default, such as "abc" for minutes giving 0. Server
    // words match in any letter case, while the local icon name does not: "coffee" is renamed and
    // "Coffee" is kept.
    const Case cases[] = {
        {"empty server list", "<presenceShortcuts/>", {}},
        {"empty local list", "<ss></ss>", {}},
        {"other root",
         "<shortcuts><presenceShortcut id='x'><name>A</name></presenceShortcut>"
         "</shortcuts>",
         {}},
        {"empty text", "", {}},
        {"one server shortcut as the root",
         "<presenceShortcut id='x'/>",
         {L"x|||dnd|d0|0min|o0|m0||"}},
        {"no id",
         "<presenceShortcut><name>  Lunch\n</name></presenceShortcut>",
         {L"|Lunch||dnd|d0|0min|o0|m0||"}},
        {"server values",
         "<presenceShortcut id='a'><available>TRUE</available><durationType>minutes"
         "</durationType><durationMinutes>abc</durationMinutes><order>7</order>"
         "<imageId>coffee</imageId></presenceShortcut>",
         {L"a|||available|d2|0min|o7|m0||coffee"}},
        {"yes is not available, an unknown duration stays",
         "<presenceShortcut id='a'><available>yes</available><durationType>WEEK</durationType>"
         "</presenceShortcut>",
         {L"a|||dnd|d0|0min|o0|m0||"}},
        {"a number without the apply flag overrides",
         "<presenceShortcut id='a'><diversionPhoneNumber>+46</diversionPhoneNumber>"
         "</presenceShortcut>",
         {L"a|||dnd|d0|0min|o0|m1|+46|"}},
        {"apply without a number ignores",
         "<presenceShortcut id='a'><applyDiversionNumber>true</applyDiversionNumber>"
         "</presenceShortcut>",
         {L"a|||dnd|d0|0min|o0|m2||"}},
        {"not applied with a number overrides",
         "<presenceShortcut id='a'><applyDiversionNumber>false</applyDiversionNumber>"
         "<diversionPhoneNumber>+46</diversionPhoneNumber></presenceShortcut>",
         {L"a|||dnd|d0|0min|o0|m1|+46|"}},
        {"not applied without a number is the default",
         "<presenceShortcut id='a'><applyDiversionNumber>false</applyDiversionNumber>"
         "</presenceShortcut>",
         {L"a|||dnd|d0|0min|o0|m0||"}},
        {"local values and old icon names",
         "<ss><s id='1'><n>A</n><a>away</a><availability/><d>1</d><dm>30</dm><o>2</o>"
         "<ii>coffee</ii><divmode>0</divmode><diversionPhoneNumber>+46</diversionPhoneNumber>"
         "</s><s id='2'><ii>Coffee</ii><divmode>9</divmode></s></ss>",
         {L"1|A|away|available|d1|30min|o2|m1|+46|ic_shortcut_coffee",
          L"2|||dnd|d0|0min|o0|m0||Coffee"}},
        {"names of the other form are skipped",
         "<presenceShortcut id='a'><n>A</n><dm>5</dm></presenceShortcut>",
         {L"a|||dnd|d0|0min|o0|m0||"}},
        {"names differing in case are skipped", "<PresenceShortcut id='a'/>", {}},
        {"a document cut in its second shortcut keeps the first",
         "<ss><s id='1'><n>A</n></s><s id='2'><n>B",
         {L"1|A||dnd|d0|0min|o0|m0||"}},
        {"a DTD is refused",
         "<!DOCTYPE ss [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><ss><s id='1'><n>&x;</n></s>"
         "</ss>",
         {}},
    };
    for (const Case& c : cases) {
        // Reading reports no error to the caller; a refused or foreign document shows up as an
        // empty list, and a cut one as the shortcuts completed before the cut.
        EXPECT_EQ(AllFields(mdl::presence::ReadShortcuts(L"test", c.xml)), c.expected) << c.name;
    }
}

TEST(ShortcutDocumentReader, ServerListsAreSortedByNameLetterCaseIgnored) {
    const std::string xml =
        "<presenceShortcuts><presenceShortcut id='1'><name>beta</name></presenceShortcut>"
        "<presenceShortcut id='2'><name>Alpha</name></presenceShortcut>"
        "<presenceShortcut id='3'><name>alpha2</name></presenceShortcut></presenceShortcuts>";
    std::vector<std::wstring> names;
    // ParseXml gives the sorted list, in which Alpha comes before alpha2 as the shorter of two
    // names that otherwise match.
    for (const auto& s : ShortcutManager::ParseXml(xml)) names.push_back(s->GetName());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Alpha", L"alpha2", L"beta"}));
    names.clear();
    // The plain reader leaves the same document in its own order, so the sorting belongs to
    // ParseXml.
    for (const auto& s : mdl::presence::ReadShortcuts(L"test", xml)) names.push_back(s->GetName());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"beta", L"Alpha", L"alpha2"}));
}

TEST(ShortcutDocumentWriter, WritesTheServerBodyByteForByte) {
    // The id goes into an attribute and the name into element text, so both places are checked for
    // escaping; the quote is in the id.
    const auto s = Make(L"id\"1&<", L"R&D <1>", mdl::presence::DIVERSION_OVERRIDE, L"+4611");
    // Compared as text, which fixes the element order and the absence of white space between
    // elements too.
    EXPECT_EQ(
        ShortcutManager::ToXmlDocument(s),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><presenceShortcut id=\"id&quot;1&amp;&lt;\">"
        "<name>R&amp;D &lt;1&gt;</name><activityId>lunch</activityId><available>true"
        "</available><durationType>MINUTES</durationType><durationMinutes>45"
        "</durationMinutes><applyDiversionNumber>true</applyDiversionNumber>"
        "<diversionPhoneNumber>+4611</diversionPhoneNumber><order>3</order><imageId>"
        "ic_shortcut_coffee</imageId></presenceShortcut>");
    EXPECT_EQ(mdl::presence::WriteLocalShortcuts({}), "<ss></ss>");
    // The local form writes codes where the server form writes words: MINUTES becomes 2, available
    // becomes 1 and the override mode becomes 1.
    EXPECT_EQ(mdl::presence::WriteLocalShortcuts({s}),
              "<ss><s id=\"id&quot;1&amp;&lt;\"><n>R&amp;D &lt;1&gt;</n><a>lunch</a>"
              "<availability>1</availability><d>2</d><dm>45</dm><o>3</o>"
              "<ii>ic_shortcut_coffee</ii><divmode>1</divmode><diversionPhoneNumber>+4611"
              "</diversionPhoneNumber></s></ss>");
}

TEST(ShortcutDocumentWriter, AShortcutWithoutAnIdIsWrittenWithAFreshOne) {
    const auto s = Make(L"", L"A", mdl::presence::DIVERSION_DEFAULT, L"");
    const auto read = mdl::presence::ReadShortcuts(L"test", mdl::presence::WriteShortcut(*s));
    ASSERT_EQ(read.size(), 1u);
    // The reader leaves a missing id empty, so these 36 characters must have been put there by the
    // writer.
    EXPECT_EQ(read.front()->GetId().size(), 36u);
    // The fresh id goes into the text alone; the shortcut being written is left as it was.
    EXPECT_TRUE(s->GetId().empty());
}

TEST(ShortcutDocumentWriter, EachFormReadsBackWhatItWrote) {
    using mdl::presence::ShortcutDiversionMode;
    struct Case {
        ShortcutDiversionMode mode;
        std::wstring number;
        ShortcutDiversionMode serverMode;  // as the server form gives it back
        std::wstring serverNumber;
        // No local number is listed because the local form keeps the number in every case, even
        // where the mode does not use it.
        ShortcutDiversionMode localMode;
    };
    // The last case shows the forms parting. Mode 0 with +46 loses the number in the server form
    // and comes back as mode 0. The local form writes both, and its reader takes a number beside
    // mode 0 as an override, so it comes back as mode 1.
    const Case cases[] = {
        {mdl::presence::DIVERSION_OVERRIDE, L"+46", mdl::presence::DIVERSION_OVERRIDE, L"+46",
         mdl::presence::DIVERSION_OVERRIDE},
        {mdl::presence::DIVERSION_IGNORE, L"", mdl::presence::DIVERSION_IGNORE, L"",
         mdl::presence::DIVERSION_IGNORE},
        {mdl::presence::DIVERSION_IGNORE, L"+46", mdl::presence::DIVERSION_IGNORE, L"",
         mdl::presence::DIVERSION_IGNORE},
        {mdl::presence::DIVERSION_DEFAULT, L"+46", mdl::presence::DIVERSION_DEFAULT, L"",
         mdl::presence::DIVERSION_OVERRIDE},
    };
    for (const Case& c : cases) {
        // Quotes and an ampersand have to survive being escaped and read back, in the attribute as
        // well as in the text.
        const auto s = Make(L"a\"b", L"Q \"x\" & y", c.mode, c.number);
        const auto server = mdl::presence::ReadShortcuts(L"test", mdl::presence::WriteShortcut(*s));
        ASSERT_EQ(server.size(), 1u);
        auto expected = Make(L"a\"b", L"Q \"x\" & y", c.serverMode, c.serverNumber);
        EXPECT_EQ(Fields(*server.front()), Fields(*expected));
        const auto local =
            mdl::presence::ReadShortcuts(L"test", mdl::presence::WriteLocalShortcuts({s}));
        ASSERT_EQ(local.size(), 1u);
        expected = Make(L"a\"b", L"Q \"x\" & y", c.localMode, c.number);
        EXPECT_EQ(Fields(*local.front()), Fields(*expected));
    }
}

TEST(ShortcutEndTime, MovesOnToTheNextFiveMinuteMark) {
    struct Case {
        const char* now;
        long minutes;
        const char* end;
    };
    // The minutes are added first, then the time moves to the next multiple of five minutes, with
    // the seconds dropped. 10:02:40 plus 30 is 10:32:40 and gives 10:35. A sum already on a mark
    // moves a whole step: 10:05 plus 30 is 10:35 and gives 10:40, so the end lies later than the
    // plain sum. The last two cases carry the date over midnight and over the year's end.
    const Case cases[] = {
        {"2027-03-01 10:02:40", 30, "2027-03-01 10:35:00"},
        {"2027-03-01 10:05:00", 30, "2027-03-01 10:40:00"},
        {"2027-03-01 10:30:00", 0, "2027-03-01 10:35:00"},
        {"2027-03-01 23:57:00", 0, "2027-03-02 00:00:00"},
        {"2027-12-31 23:30:00", 1440, "2028-01-01 23:35:00"},
    };
    for (const Case& c : cases) {
        // The current time is passed in, which keeps the results independent of the clock.
        EXPECT_EQ(ShortcutManager::CalculateEndTime(c.minutes, pt::time_from_string(c.now)),
                  pt::time_from_string(c.end))
            << c.now << " + " << c.minutes;
    }
}

}  // namespace
