/*
 * Turns a shortcut's duration and icon id into translated words or a resource file name. For a
 * duration, the minute count picks a band, the band picks one or two units, and Amount writes each
 * as a number with its translated unit. An icon's spoken name and file name come from the same
 * table lookup, with a fallback for an unknown id. The tables hold untranslated words, so
 * translation happens at each call.
 */
#include "presence/shortcuttexts.h"

#include <cstdint>
#include <utility>

#include <wx/intl.h>

namespace gui {

namespace {

std::wstring T(const char* text) { return wxGetTranslation(text).ToStdWstring(); }

// One amount: "5m" in the short form, "5 minutes" in the long one. Each piece is translated by
// itself; a word is singular below 2, negative numbers included.
std::wstring Amount(std::int32_t n, const char* unit, const char* singular, const char* plural,
                    bool longForm) {
    if (!longForm) return std::to_wstring(n) + T(unit);
    return std::to_wstring(n) + L" " + T(n < 2 ? singular : plural);
}

// Each larger size is a multiple of the smaller ones, so the second amount of a positive duration
// stays below one full first unit: at most 59 minutes, 23 hours or 6 days.
struct Unit {
    std::int32_t size;  // [minutes]
    const char* abbreviation;
    const char* singular;
    const char* plural;
};

constexpr Unit kMinute{1, "m", "minute", "minutes"};
constexpr Unit kHour{60, "h", "hour", "hours"};
constexpr Unit kDay{1440, "d", "day", "days"};
constexpr Unit kWeek{10080, "w", "week", "weeks"};

}  // namespace

std::wstring FormatShortcutDuration(long minutes, bool longForm) {
    const auto value = static_cast<std::int32_t>(minutes);
    // The unsigned copy only picks the band; the amounts are divided from the signed value.
    const auto band = static_cast<std::uint32_t>(value);
    std::wstring text = T("~");
    const auto write = [&](const Unit& first, const Unit* second) {
        text +=
            Amount(value / first.size, first.abbreviation, first.singular, first.plural, longForm);
        if (second == nullptr) return;
        // The operators bind left to right: 1530 minutes give 1530 / 1440 = 1 day, then 1530 %
        // 1440 = 90 and 90 / 60 = 1 hour, so "~1d 1h", and the last 30 minutes are dropped.
        const std::int32_t rest = value % first.size / second->size;
        // A zero second amount is left out: 120 minutes read "~2h", not "~2h 0m".
        if (rest != 0)
            text += L" " +
                    Amount(rest, second->abbreviation, second->singular, second->plural, longForm);
    };
    if (band < static_cast<std::uint32_t>(kHour.size)) {
        write(kMinute, nullptr);
    } else if (band < static_cast<std::uint32_t>(kDay.size)) {
        write(kHour, &kMinute);
    } else if (band < static_cast<std::uint32_t>(kWeek.size)) {
        write(kDay, &kHour);
    } else {
        write(kWeek, &kDay);
    }
    return text;
}

bool GetShortcutDurationText(mdl::presence::ShortcutDurationType type, long minutes,
                             std::wstring& text, bool longForm) {
    switch (type) {
        case mdl::presence::NO_END_TIME: text = T("No end time"); return true;
        case mdl::presence::UNTIL_NEXT_WORKING_DAY: text = T("Until next workday"); return true;
        case mdl::presence::MINUTES: text = FormatShortcutDuration(minutes, longForm); return true;
    }
    return false;
}

const std::vector<std::wstring>& GetShortcutIconIds() {
    // Each id also stands in FindIcon's table; one added only here would be offered but named
    // "Other icon" and drawn with the unknown file.
    static const std::vector<std::wstring> ids = {
        L"ic_shortcut_big_green", L"ic_shortcut_big_red", L"ic_shortcut_car",
        L"ic_shortcut_coffee",    L"ic_shortcut_home",    L"ic_shortcut_office",
        L"ic_shortcut_pizza",     L"ic_shortcut_plane",   L"ic_shortcut_watch"};
    return ids;
}

namespace {

// A known icon: its id, the start of its resource files' names, and what it shows.
struct KnownIcon {
    const wchar_t* id;
    const wchar_t* filePrefix;
    const char* name;
};

// The result points into a static table, so it stays valid after the call; null means an unknown
// id.
const KnownIcon* FindIcon(const std::wstring& imageId) {
    static const KnownIcon icons[] = {
        {L"ic_shortcut_big_green", L"available_shortcut_", "Available"},
        {L"ic_shortcut_big_red", L"busy_shortcut_", "Busy"},
        {L"ic_shortcut_car", L"car_shortcut_", "Car"},
        {L"ic_shortcut_coffee", L"coffee_shortcut_", "Coffee"},
        {L"ic_shortcut_home", L"home_shortcut_", "Home"},
        {L"ic_shortcut_office", L"office_shortcut_", "Office"},
        {L"ic_shortcut_pizza", L"pizza_shortcut_", "Pizza"},
        {L"ic_shortcut_plane", L"plane_shortcut_", "Plane"},
        {L"ic_shortcut_watch", L"watch_shortcut_", "Watch"},
    };
    for (const KnownIcon& icon : icons) {
        if (imageId == icon.id) return &icon;
    }
    return nullptr;
}

}  // namespace

std::wstring GetShortcutIconName(const std::wstring& imageId) {
    const KnownIcon* icon = FindIcon(imageId);
    return T(icon != nullptr ? icon->name : "Other icon");
}

std::wstring GetShortcutIconFileName(const std::wstring& imageId, bool big) {
    const KnownIcon* icon = FindIcon(imageId);
    // The id "ic_shortcut_car" with `big` false gives "car_shortcut_small.png"; an unknown id with
    // `big` true gives "ic_shortcut_unknown_big.png".
    const std::wstring prefix = icon != nullptr ? icon->filePrefix : L"ic_shortcut_unknown_";
    return prefix + (big ? L"big.png" : L"small.png");
}

}  // namespace gui
