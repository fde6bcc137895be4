#pragma once

#include <string>

#include <wx/datetime.h>

namespace mdl {

// The time a card shows beside a notice, from the point of view of `now` (both local time):
// "%H:%M" on the same calendar date, the weekday and time within the week before, the date
// further back. A card from the same day a year ago shows its date.
std::wstring FormatZiruDerTime(const wxDateTime& time, const wxDateTime& now);

}  // namespace mdl
