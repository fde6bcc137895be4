#include "platform/timezones.h"

#include <unicode/locid.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

#include "orliskutils/textconversion.h"
#include "platform/hosttimezone.h"

namespace {

std::wstring ToWide(const icu::UnicodeString& text) {
    std::string utf8;
    text.toUTF8String(utf8);
    return orlisk::Utf8ToWideString(utf8);
}

icu::UnicodeString ToIcu(const std::wstring& text) {
    return icu::UnicodeString::fromUTF8(orlisk::ToNarrowString(text));
}

}  // namespace

std::wstring FindTimeZoneKeyName(const std::wstring& standardName) {
    const icu::UnicodeString wanted = ToIcu(standardName);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> zones(icu::TimeZone::createEnumeration(status));
    if (U_FAILURE(status) || !zones) return {};
    while (const icu::UnicodeString* id = zones->snext(status)) {
        if (U_FAILURE(status)) return {};
        icu::UnicodeString windowsId;
        icu::TimeZone::getWindowsID(*id, windowsId, status);
        if (U_SUCCESS(status) && !windowsId.isEmpty() && windowsId == wanted)
            return ToWide(windowsId);
        status = U_ZERO_ERROR;
    }
    return {};
}

std::wstring GetSystemLocaleName() {
    const icu::Locale& locale = icu::Locale::getDefault();
    std::string name = locale.getLanguage();
    if (*locale.getCountry()) name += std::string("-") + locale.getCountry();
    return orlisk::ToWideString(name);
}

std::wstring GetSystemRegion() {
    const std::wstring name = GetSystemLocaleName();
    const std::size_t dash = name.rfind(L'-');
    return dash == std::wstring::npos ? std::wstring() : name.substr(dash + 1);
}

std::wstring GetLocalTimeZoneId() {
    const std::unique_ptr<icu::TimeZone> zone = orlisk::DetectHostTimeZone();
    if (!zone || *zone == icu::TimeZone::getUnknown()) return {};
    icu::UnicodeString id;
    zone->getID(id);
    return ToWide(id);
}

std::optional<long> GetTimeZoneOffsetAt(const std::wstring& tzid, std::time_t when) {
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(ToIcu(tzid)));
    if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
    std::int32_t raw = 0;
    std::int32_t daylight = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(static_cast<UDate>(when) * 1000.0, false, raw, daylight, status);
    if (U_FAILURE(status)) return std::nullopt;
    return static_cast<long>(raw) + daylight;
}
