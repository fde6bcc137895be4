/*
 * Converts between repetition frequencies and their names through one shared table, so both
 * directions agree.
 */
#include "engine/presence/recurrence.h"

#include <array>
#include <utility>

namespace mdl::presence {

namespace {

// None has no entry, which makes it the fallback for unknown text. The comparison is exact:
// "WEEKLY" gives Weekly, "weekly" gives None.
constexpr std::array<std::pair<Frequency, const wchar_t*>, 5> kFrequencyNames{{
    {Frequency::Hourly, L"HOURLY"},
    {Frequency::Daily, L"DAILY"},
    {Frequency::Weekly, L"WEEKLY"},
    {Frequency::Monthly, L"MONTHLY"},
    {Frequency::Yearly, L"YEARLY"},
}};

}  // namespace

Frequency FrequencyFromText(const std::wstring& text) {
    for (const auto& [frequency, name] : kFrequencyNames) {
        if (text == name) return frequency;
    }
    return Frequency::None;
}

std::wstring FrequencyToText(Frequency frequency) {
    for (const auto& [known, name] : kFrequencyNames) {
        if (known == frequency) return name;
    }
    return {};
}

}  // namespace mdl::presence
