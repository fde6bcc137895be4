#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace gui {

// What a contact row's calendar indicator shows for the appointment a colleague's presence
// announces, and when to look again: an appointment further away than the busy threshold shows
// nothing until the threshold's start before it, one within the threshold shows "soon busy" until
// it begins, one that has begun shows "busy" ("soon busy" while it leaves the colleague free).
struct CalendarIndicator {
    enum class Look { kNone, kSoonBusy, kBusy };

    Look look = Look::kNone;
    // None once the appointment is on: nothing changes by time alone after that.
    std::optional<std::chrono::milliseconds> recheckAfter;

    // `start` is the presence document's ISO UTC text; none when it does not read.
    static std::optional<CalendarIndicator> At(const std::wstring& start,
                                               const std::wstring& busyType,
                                               std::chrono::system_clock::time_point now,
                                               std::chrono::seconds threshold);
};

}  // namespace gui
