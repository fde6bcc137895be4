#pragma once

#include <ctime>
#include <optional>
#include <string>

// Time zones and the system locale, answered by ICU from the system's zone (TZ, or
// /etc/localtime) and locale (LC_ALL, LANG). Stateless; any thread. The zone's offsets and
// rules: orlisk::GetLocalTimeZoneRules.

// The Windows zone name (e.g. "W. Europe Standard Time") that ICU's zone mapping knows under
// exactly this standard name; empty when there is none.
std::wstring FindTimeZoneKeyName(const std::wstring& standardName);

// The system locale as language "-" country ("de-CH"); the language alone when the locale names
// no country.
std::wstring GetSystemLocaleName();

// The country part of GetSystemLocaleName(); empty when it has none.
std::wstring GetSystemRegion();

// The IANA id of the local time zone ("Europe/Zurich"); empty when the system's zone is unknown.
std::wstring GetLocalTimeZoneId();

// The offset east of UTC, in milliseconds, of the IANA zone `tzid` at `when`; none for a zone
// ICU does not know.
std::optional<long> GetTimeZoneOffsetAt(const std::wstring& tzid, std::time_t when);
