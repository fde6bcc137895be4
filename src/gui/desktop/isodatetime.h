#pragma once

#include <string>

class wxDateTime;

// The server's date-time texts: "2019-03-07T14:05:09Z" (UTC), also read with milliseconds
// ("2019-03-07T14:05:09.123Z", which are dropped). GUI thread only.
namespace gui {

// False, with `out` untouched, for a text that is not such a date-time.
bool ParseIsoDateTime(const std::wstring& text, wxDateTime& out);
// False, with `out` untouched, for the invalid date-time.
bool FormatIsoDateTime(const wxDateTime& date, std::wstring& out);
// For a list row: 1 with "HH:MM" when the text's time is today (local), 2 with the locale's
// short date, a blank and "HH:MM" otherwise, 0 (with `out` untouched) for an unreadable text.
int FormatIsoDateTimeShort(const std::wstring& text, std::wstring& out);
int FormatIsoDateTimeShort(const std::wstring& text, std::wstring& out, const wxDateTime& now);

}  // namespace gui
