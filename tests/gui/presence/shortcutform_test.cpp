// How shortcuts are worded and how the editor's form becomes a shortcut, without a display.
#include <gtest/gtest.h>

#include <string>

#include "engine/presence/shortcut.h"
#include "presence/presenceshortcutform.h"
#include "presence/shortcuttexts.h"

namespace {

using namespace mdl::presence;

// Bands start at 60, 1440 and 10080 minutes; below an hour only minutes are shown. Each band
// prints its own unit and the next smaller one, cuts off anything finer instead of rounding, and
// leaves out a second unit of zero. So 11600 is one week (10080) with 1520 left, which is one day,
// and the last 80 minutes are lost. The long form adds the plural s only above one, hence "0
// minute" and "-6 day".
TEST(FormatShortcutDuration, EachBandKeepsItsTwoLargestUnits) {
    const struct {
        long minutes;
        std::wstring shortForm;
        std::wstring longForm;
    } cases[] = {
        {0, L"~0m", L"~0 minute"},
        {1, L"~1m", L"~1 minute"},
        {15, L"~15m", L"~15 minutes"},
        {59, L"~59m", L"~59 minutes"},
        {60, L"~1h", L"~1 hour"},
        {61, L"~1h 1m", L"~1 hour 1 minute"},
        {90, L"~1h 30m", L"~1 hour 30 minutes"},
        {1439, L"~23h 59m", L"~23 hours 59 minutes"},
        {1440, L"~1d", L"~1 day"},
        {1441, L"~1d", L"~1 day"},
        {1500, L"~1d 1h", L"~1 day 1 hour"},
        {10079, L"~6d 23h", L"~6 days 23 hours"},
        {10080, L"~1w", L"~1 week"},
        {11519, L"~1w", L"~1 week"},
        {11600, L"~1w 1d", L"~1 week 1 day"},
        {20160, L"~2w", L"~2 weeks"},
        // Read as unsigned, a negative count lands in the weeks band.
        {-1, L"~0w", L"~0 week"},
        {-20000, L"~-1w -6d", L"~-1 week -6 day"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gui::FormatShortcutDuration(c.minutes, false), c.shortForm) << c.minutes;
        EXPECT_EQ(gui::FormatShortcutDuration(c.minutes, true), c.longForm) << c.minutes;
    }
}

// The return value tells whether the type was recognised, and the text comes back through the
// third argument. Only MINUTES reads the minute count, so the other two known types get 90 here to
// show that it leaves no trace in their wording.
TEST(ShortcutDurationText, FixedEndsIgnoreTheMinutesAndAnUnknownTypeLeavesTheText) {
    const struct {
        // Kept as a plain int so that the table can also hold 3 and -1, which the function must
        // reject.
        int type;
        long minutes;
        bool known;
        std::wstring text;
    } cases[] = {
        {NO_END_TIME, 90, true, L"No end time"},
        {UNTIL_NEXT_WORKING_DAY, 90, true, L"Until next workday"},
        {MINUTES, 90, true, L"~1 hour 30 minutes"},
        {3, 90, false, L"untouched"},
        {-1, 90, false, L"untouched"},
    };
    for (const auto& c : cases) {
        // A marker that no wording produces. If the function cleared or wrote the text before
        // rejecting a type, the comparison below would fail.
        std::wstring text = L"untouched";
        EXPECT_EQ(gui::GetShortcutDurationText(static_cast<ShortcutDurationType>(c.type), c.minutes,
                                               text, true),
                  c.known)
            << c.type;
        EXPECT_EQ(text, c.text) << c.type;
    }
}

// The lookup is an exact match: upper case or a trailing space already gives the unknown image.
// The size suffix follows the flag and not the id, so ic_shortcut_big_red with the flag off still
// yields a small file.
TEST(ShortcutIconFileName, OnlyTheNineIdsInTheirOwnCaseHaveTheirOwnImage) {
    const struct {
        std::wstring id;
        bool big;
        std::wstring file;
    } cases[] = {
        {L"ic_shortcut_big_green", true, L"available_shortcut_big.png"},
        {L"ic_shortcut_big_red", false, L"busy_shortcut_small.png"},
        {L"ic_shortcut_car", true, L"car_shortcut_big.png"},
        {L"ic_shortcut_car", false, L"car_shortcut_small.png"},
        {L"ic_shortcut_coffee", true, L"coffee_shortcut_big.png"},
        {L"ic_shortcut_home", true, L"home_shortcut_big.png"},
        {L"ic_shortcut_office", true, L"office_shortcut_big.png"},
        {L"ic_shortcut_pizza", true, L"pizza_shortcut_big.png"},
        {L"ic_shortcut_plane", true, L"plane_shortcut_big.png"},
        {L"ic_shortcut_watch", false, L"watch_shortcut_small.png"},
        {L"ic_shortcut_bicycle", true, L"ic_shortcut_unknown_big.png"},
        {L"", false, L"ic_shortcut_unknown_small.png"},
        {L"IC_SHORTCUT_CAR", true, L"ic_shortcut_unknown_big.png"},
        {L"ic_shortcut_car ", true, L"ic_shortcut_unknown_big.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gui::GetShortcutIconFileName(c.id, c.big), c.file) << c.id.size();
    // Ties the list of ids to the lookup from both sides. The count catches an id added or
    // dropped, and the loop catches a listed id that has no image of its own.
    EXPECT_EQ(gui::GetShortcutIconIds().size(), 9u);
    for (const std::wstring& id : gui::GetShortcutIconIds())
        EXPECT_NE(gui::GetShortcutIconFileName(id, true), L"ic_shortcut_unknown_big.png");
}

// A stored shortcut as the server keeps it: Lunch for 90 minutes, overriding the diversion.
std::shared_ptr<Shortcut> Stored() {
    auto s = std::make_shared<Shortcut>();
    s->SetId(L"stored-id");
    s->SetName(L"Lunch & out");
    s->SetActivityId(L"lunch");
    // Pairs with availability 2 in Opened(). If the two disagree, the "as opened" row no longer
    // counts as unchanged.
    s->SetAvailable(false);
    s->SetDurationType(MINUTES);
    s->SetDurationMinutes(90);
    // Differs from the order 0 of a fresh shortcut, so a test can tell a kept order from a default
    // one.
    s->SetOrder(7);
    s->SetDiversionMode(DIVERSION_OVERRIDE);
    s->SetDiversionNumber(L"+46701234567");
    s->SetImageId(L"ic_shortcut_pizza");
    return s;
}

// The form as it opens on Stored(), with every row provisioned.
gui::PresenceShortcutForm Opened() {
    gui::PresenceShortcutForm f;
    f.name = L"Lunch & out";
    f.activityId = L"lunch";
    // The has flags say whether a row is shown. They are separate from the optional values, so a
    // row can be hidden while a value is still set behind it.
    f.hasAvailability = true;
    f.availability = 2;
    f.duration = gui::PresenceShortcutForm::Duration{MINUTES, 90};
    f.hasDiversion = true;
    f.diversion = DIVERSION_OVERRIDE;
    f.number = L"+46701234567";
    f.imageId = L"ic_shortcut_pizza";
    return f;
}

// Each row makes one edit to a form that matches the stored shortcut, so a wrong result points to
// a single field. Clearing a shown choice counts as a change, but a value whose row is hidden is
// not compared.
TEST(PresenceShortcutForm, OnlyAChangeOfAStoredValueTheFormShowsCounts) {
    using Form = gui::PresenceShortcutForm;
    const struct {
        const char* name;
        void (*edit)(Form&);
        bool unchanged;
    } cases[] = {
        {"as opened", [](Form&) {}, true},
        {"name", [](Form& f) { f.name = L"Lunch"; }, false},
        {"activity", [](Form& f) { f.activityId = L"busy"; }, false},
        {"availability", [](Form& f) { f.availability = 1; }, false},
        {"availability without its row",
         [](Form& f) {
             f.hasAvailability = false;
             f.availability.reset();
         },
         true},
        {"minutes", [](Form& f) { f.duration->minutes = 120; }, false},
        {"type",
         [](Form& f) {
             f.duration = Form::Duration{NO_END_TIME, 0};
         },
         false},
        {"number", [](Form& f) { f.number = L"+46700000000"; }, false},
        {"diversion ignored", [](Form& f) { f.diversion = DIVERSION_IGNORE; }, false},
        {"no diversion chosen", [](Form& f) { f.diversion.reset(); }, false},
        {"icon", [](Form& f) { f.imageId = L"ic_shortcut_car"; }, false},
        {"no icon chosen", [](Form& f) { f.imageId.reset(); }, false},
    };
    const auto stored = Stored();
    for (const auto& c : cases) {
        // A new form for every row, otherwise one edit would carry over and hide the result of the
        // next.
        Form form = Opened();
        c.edit(form);
        EXPECT_EQ(gui::IsFormUnchanged(form, stored.get()), c.unchanged) << c.name;
    }
    // A new shortcut never counts as changed, whatever was typed.
    Form typed = Opened();
    typed.name = L"Anything";
    EXPECT_TRUE(gui::IsFormUnchanged(typed, nullptr));
}

TEST(PresenceShortcutForm, DefaultAndIgnoreModesSwitchBetweenEachOtherAsAChange) {
    auto stored = Stored();
    stored->SetDiversionMode(DIVERSION_DEFAULT);
    stored->SetDiversionNumber(L"");
    gui::PresenceShortcutForm form = Opened();
    // The form still holds +46701234567 while the stored number is now empty, yet it counts as
    // unchanged: under the default mode the number is not compared.
    form.diversion = DIVERSION_DEFAULT;
    EXPECT_TRUE(gui::IsFormUnchanged(form, stored.get()));
    form.diversion = DIVERSION_IGNORE;
    EXPECT_FALSE(gui::IsFormUnchanged(form, stored.get()));
}

// Passing the stored shortcut means saving over it, so identity and position come from there and
// not from the form. Without it the result gets a non-empty id of its own and order 0.
TEST(PresenceShortcutForm, ASavedOverShortcutKeepsTheStoredIdAndOrder) {
    const auto stored = Stored();
    const auto over = gui::BuildShortcutFromForm(Opened(), stored.get());
    EXPECT_EQ(over->GetId(), L"stored-id");
    EXPECT_EQ(over->GetOrder(), 7);
    const auto fresh = gui::BuildShortcutFromForm(Opened());
    EXPECT_NE(fresh->GetId(), L"stored-id");
    EXPECT_FALSE(fresh->GetId().empty());
    EXPECT_EQ(fresh->GetOrder(), 0);
}

// The number survives only in override mode. Hidden diversion rows force the default mode even
// though the form still says override, and a hidden availability row means not available.
TEST(PresenceShortcutForm, TheBuiltShortcutCarriesOnlyWhatItsRowsAndModeAllow) {
    using Form = gui::PresenceShortcutForm;
    const struct {
        const char* name;
        void (*edit)(Form&);
        bool available;
        ShortcutDiversionMode mode;
        std::wstring number;
    } cases[] = {
        {"override keeps the number", [](Form&) {}, false, DIVERSION_OVERRIDE, L"+46701234567"},
        {"ignore drops the typed number", [](Form& f) { f.diversion = DIVERSION_IGNORE; }, false,
         DIVERSION_IGNORE, L""},
        {"no diversion chosen is the default", [](Form& f) { f.diversion.reset(); }, false,
         DIVERSION_DEFAULT, L""},
        {"no diversion rows", [](Form& f) { f.hasDiversion = false; }, false, DIVERSION_DEFAULT,
         L""},
        {"available", [](Form& f) { f.availability = 1; }, true, DIVERSION_OVERRIDE,
         L"+46701234567"},
        {"no availability row is not available",
         [](Form& f) {
             f.hasAvailability = false;
             // Set to the available choice on purpose, so that only the missing row can make the
             // result not available.
             f.availability = 1;
         },
         false, DIVERSION_OVERRIDE, L"+46701234567"},
    };
    for (const auto& c : cases) {
        Form form = Opened();
        c.edit(form);
        const auto built = gui::BuildShortcutFromForm(form);
        EXPECT_EQ(built->IsAvailable(), c.available) << c.name;
        EXPECT_EQ(built->GetDiversionMode(), c.mode) << c.name;
        EXPECT_EQ(built->GetDiversionNumber(), c.number) << c.name;
        // These three fields depend on neither rows nor mode, so every edit in the table must
        // leave them as opened, the ampersand in the name included.
        EXPECT_EQ(built->GetName(), L"Lunch & out") << c.name;
        EXPECT_EQ(built->GetDurationMinutes(), 90) << c.name;
        EXPECT_EQ(built->GetImageId(), L"ic_shortcut_pizza") << c.name;
    }
}

}  // namespace
