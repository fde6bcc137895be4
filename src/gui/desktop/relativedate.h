#pragma once

#include <string>

class wxDateTime;

// Dates as list rows show them. All calendar fields are local. GUI thread only.
namespace gui {

// "Today" (or with `withTime` unset just "HH:MM:SS"), "Yesterday", the weekday's name for two
// to five whole days back, else "YYYY-MM-DD"; with `withTime` a blank and "HH:MM:SS" follow.
// The words are translated.
std::wstring FormatRelativeDate(const wxDateTime& now, const wxDateTime& date, bool withTime);
// Whether `b` falls on the calendar day after (before) `a`.
bool IsNextDay(const wxDateTime& a, const wxDateTime& b);
bool IsPreviousDay(const wxDateTime& a, const wxDateTime& b);

}  // namespace gui
