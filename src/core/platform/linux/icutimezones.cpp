#include "platform/linux/icutimezones.h"

#include <unicode/basictz.h>
#include <unicode/dtrule.h>
#include <unicode/locid.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tzrule.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>

#include "platform/hosttimezone.h"

namespace orlisk {

namespace {

constexpr std::int32_t kMillisPerMinute = 60 * 1000;

std::string ToUtf8(const icu::UnicodeString& text) {
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

LocalTimeZoneRules::Transition ToTransition(const icu::AnnualTimeZoneRule& rule,
                                            std::int32_t zoneBias) {
    // getSimpleRulesNear gives "n-th weekday of the month" rules at wall-clock time, the same
    // form the Windows-shaped record uses; ICU counts months from 0, weekdays from 1 (Sunday) and
    // the last week as -1.
    const icu::DateTimeRule& date = *rule.getRule();
    const std::int32_t minutes = date.getRuleMillisInDay() / kMillisPerMinute;
    const std::int32_t week = date.getRuleWeekInMonth();
    return {.bias = -(rule.getRawOffset() + rule.getDSTSavings()) / kMillisPerMinute - zoneBias,
            .hour = minutes / 60,
            .minute = minutes % 60,
            .month = date.getRuleMonth() + 1,
            .dayOfWeek = date.getRuleDayOfWeek() - 1,
            .occurrence = week < 0 || week > 4 ? 5 : week};
}

void FillTransitions(const icu::TimeZone& zone, UDate now, LocalTimeZoneRules& rules) {
    const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(&zone);
    if (!basic) return;
    UErrorCode status = U_ZERO_ERROR;
    icu::InitialTimeZoneRule* initial = nullptr;
    icu::AnnualTimeZoneRule* standard = nullptr;
    icu::AnnualTimeZoneRule* daylight = nullptr;
    basic->getSimpleRulesNear(now, initial, standard, daylight, status);
    const std::unique_ptr<icu::InitialTimeZoneRule> ownInitial(initial);
    const std::unique_ptr<icu::AnnualTimeZoneRule> ownStandard(standard);
    const std::unique_ptr<icu::AnnualTimeZoneRule> ownDaylight(daylight);
    if (U_FAILURE(status) || !standard || !daylight) return;
    rules.standard = ToTransition(*standard, rules.bias);
    rules.daylight = ToTransition(*daylight, rules.bias);
}

}  // namespace

std::string IcuTimeZones::FindTimeZoneKeyName(const std::string& standardName) const {
    const icu::UnicodeString wanted = icu::UnicodeString::fromUTF8(standardName);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> zones(icu::TimeZone::createEnumeration(status));
    if (U_FAILURE(status) || !zones) return {};
    while (const icu::UnicodeString* id = zones->snext(status)) {
        if (U_FAILURE(status)) return {};
        icu::UnicodeString windowsId;
        icu::TimeZone::getWindowsID(*id, windowsId, status);
        if (U_SUCCESS(status) && !windowsId.isEmpty() && windowsId == wanted)
            return ToUtf8(windowsId);
        status = U_ZERO_ERROR;
    }
    return {};
}

std::string IcuTimeZones::SystemLocaleName() const {
    const icu::Locale& locale = icu::Locale::getDefault();
    std::string name = locale.getLanguage();
    if (*locale.getCountry()) name += std::string("-") + locale.getCountry();
    return name;
}

std::string IcuTimeZones::LocalTimeZoneId() const {
    const std::unique_ptr<icu::TimeZone> zone = DetectHostTimeZone();
    if (!zone || *zone == icu::TimeZone::getUnknown()) return {};
    icu::UnicodeString id;
    zone->getID(id);
    return ToUtf8(id);
}

std::optional<long> IcuTimeZones::TimeZoneOffsetAt(const std::string& tzid,
                                                   std::time_t when) const {
    const std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(tzid)));
    if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
    std::int32_t raw = 0;
    std::int32_t daylight = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(static_cast<UDate>(when) * 1000.0, false, raw, daylight, status);
    if (U_FAILURE(status)) return std::nullopt;
    return static_cast<long>(raw) + daylight;
}

LocalTimeZoneRules IcuTimeZones::LocalRules() const {
    LocalTimeZoneRules rules;
    const std::unique_ptr<icu::TimeZone> zone = DetectHostTimeZone();
    const UDate now = static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    std::int32_t rawOffset = 0;
    std::int32_t dstOffset = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(now, false, rawOffset, dstOffset, status);
    if (U_FAILURE(status)) return rules;
    rules.bias = -rawOffset / kMillisPerMinute;
    rules.daylightNow = dstOffset != 0;
    FillTransitions(*zone, now, rules);
    return rules;
}

}  // namespace orlisk

extern "C" __attribute__((visibility("default"))) orlisk::ITimeZoneModule*
dialcraft_timezone_module(int version) {
    if (version != orlisk::ITimeZoneModule::kVersion) return nullptr;
    static orlisk::IcuTimeZones timeZones;
    return &timeZones;
}
