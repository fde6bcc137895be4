#include "platform/timezones.h"

#include <memory>

#include <unicode/locid.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "orliskutils/textconversion.h"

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
        if (U_SUCCESS(status) && !windowsId.isEmpty() && windowsId == wanted) return ToWide(windowsId);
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
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    if (!zone || *zone == icu::TimeZone::getUnknown()) return {};
    icu::UnicodeString id;
    zone->getID(id);
    return ToWide(id);
}

int GetLocalUtcOffsetMinutes(std::chrono::system_clock::time_point when) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    if (!zone) return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    int32_t rawOffset = 0;
    int32_t dstOffset = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(static_cast<UDate>(ms.count()), false, rawOffset, dstOffset, status);
    if (U_FAILURE(status)) return 0;
    return (rawOffset + dstOffset) / 60000;
}
