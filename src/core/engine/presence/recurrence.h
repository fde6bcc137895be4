#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>

#include <boost/date_time/posix_time/ptime.hpp>

namespace mdl::presence {

enum class Frequency { None = 0, Hourly = 1, Daily = 2, Weekly = 3, Monthly = 4, Yearly = 5 };

// Weekday bits of a weekly repetition.
enum WeekdayBits : unsigned {
    Sunday = 1,
    Monday = 2,
    Tuesday = 4,
    Wednesday = 8,
    Thursday = 16,
    Friday = 32,
    Saturday = 64,
};

// The weekday codes of `byday`, in the order they are written.
inline constexpr std::array<std::pair<unsigned, const wchar_t*>, 7> kWeekdayCodes{{
    {Sunday, L"SU"},
    {Monday, L"MO"},
    {Tuesday, L"TU"},
    {Wednesday, L"WE"},
    {Thursday, L"TH"},
    {Friday, L"FR"},
    {Saturday, L"SA"},
}};

// "HOURLY" .. "YEARLY"; any other name is Frequency::None.
Frequency FrequencyFromText(const std::wstring& text);
// The name of a repeating frequency; empty for None and for values out of range.
std::wstring FrequencyToText(Frequency frequency);

// How a future presence repeats. Shared between a presence and its copies.
class Recurrence {
public:
    virtual ~Recurrence() = default;

    Frequency frequency = Frequency::None;
    boost::posix_time::ptime until;  // UTC; not-a-date-time when not set
    std::optional<int> count;
    std::optional<unsigned> byDay;  // WeekdayBits
};

}  // namespace mdl::presence
