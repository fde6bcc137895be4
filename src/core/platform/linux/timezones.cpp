/*
 * Forwards time zone and locale questions to the time zone module, converting between wide and
 * narrow strings on the way. When the module pointer is null, callers get an empty string or no
 * value.
 */
#include "platform/timezones.h"

#include "orliskutils/textconversion.h"
#include "platform/itimezonemodule.h"
#include "platform/timezonemodule.h"

using orlisk::TimeZoneModule;

std::wstring FindTimeZoneKeyName(const std::wstring& standardName) {
    const auto* zones = TimeZoneModule();
    if (!zones) return {};
    return orlisk::Utf8ToWideString(
        zones->FindTimeZoneKeyName(orlisk::ToNarrowString(standardName)));
}

std::wstring GetSystemLocaleName() {
    const auto* zones = TimeZoneModule();
    return zones ? orlisk::Utf8ToWideString(zones->SystemLocaleName()) : std::wstring();
}

std::wstring GetSystemRegion() {
    // The region is what follows the last dash: "zh-Hans-CN" gives "CN". A name without a dash, or
    // an empty one, gives an empty region.
    const std::wstring name = GetSystemLocaleName();
    const std::size_t dash = name.rfind(L'-');
    return dash == std::wstring::npos ? std::wstring() : name.substr(dash + 1);
}

std::wstring GetLocalTimeZoneId() {
    const auto* zones = TimeZoneModule();
    return zones ? orlisk::Utf8ToWideString(zones->LocalTimeZoneId()) : std::wstring();
}

std::optional<long> GetTimeZoneOffsetAt(const std::wstring& tzid, std::time_t when) {
    const auto* zones = TimeZoneModule();
    // No value, rather than 0, because 0 is a real offset (UTC).
    if (!zones) return std::nullopt;
    return zones->TimeZoneOffsetAt(orlisk::ToNarrowString(tzid), when);
}
