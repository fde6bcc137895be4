#include "platform/localtimezonerules.h"

#include <chrono>
#include <memory>

#include <unicode/basictz.h>
#include <unicode/dtrule.h>
#include <unicode/timezone.h>
#include <unicode/tzrule.h>

#include "platform/hosttimezone.h"

namespace orlisk {

namespace {

constexpr std::int32_t kMillisPerMinute = 60 * 1000;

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

LocalTimeZoneRules GetLocalTimeZoneRules() {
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
