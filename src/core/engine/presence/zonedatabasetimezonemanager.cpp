/*
 * Works out a zone's offset with ICU and delivers it through a timer, as a server's answer would
 * come later. The offset is computed during the call; only the report waits, inside an Answer that
 * owns both the signal and its timer.
 */
#include "engine/presence/zonedatabasetimezonemanager.h"

#include <cstdint>
#include <iterator>

#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/signals2/signal.hpp>

#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"

namespace mdl::timezone {

namespace {

constexpr long kOk = 200;
constexpr long kUnknownZone = 404;

struct Offset {
    // The default is the refusal, so each early return of {} in ZoneOffset reports 404 and 0.
    long status = kUnknownZone;
    int milliseconds = 0;
};

Offset ZoneOffset(const std::wstring& tzid, const boost::posix_time::ptime& whenUtc) {
    if (whenUtc.is_special()) return {};
    const icu::UnicodeString id = icu::UnicodeString::fromUTF8(orlisk::ToNarrowString(tzid));
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    // For an id it does not know, ICU returns its unknown zone and not null, so both are checked.
    if (!zone || *zone == icu::TimeZone::getUnknown()) return {};
    const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    const auto when = static_cast<UDate>((whenUtc - epoch).total_milliseconds());
    std::int32_t raw = 0;
    std::int32_t daylight = 0;
    UErrorCode error = U_ZERO_ERROR;
    // The false says that the time is UTC and not local. A raw offset of 3600000 with 3600000 of
    // daylight saving gives 7200000 milliseconds.
    zone->getOffset(when, false, raw, daylight, error);
    if (U_FAILURE(error)) return {};
    return {kOk, raw + daylight};
}

}  // namespace

struct ZoneDatabaseTimeZoneManager::Answer {
    boost::signals2::signal<void(long, int)> result;
    std::unique_ptr<AsyncExec> timer;
};

ZoneDatabaseTimeZoneManager::ZoneDatabaseTimeZoneManager() = default;

ZoneDatabaseTimeZoneManager::~ZoneDatabaseTimeZoneManager() = default;

boost::signals2::connection ZoneDatabaseTimeZoneManager::GetOffsetWhen(
    const std::wstring& tzid, const boost::posix_time::ptime& whenUtc, OffsetListener listener) {
    const Offset offset = ZoneOffset(tzid, whenUtc);
    answers_.push_back(std::make_unique<Answer>());
    // A list iterator stays valid while other answers are added or erased, so the timer can find
    // its own entry later.
    const auto it = std::prev(answers_.end());
    Answer& answer = **it;
    boost::signals2::connection connection = answer.result.connect(std::move(listener));
    answer.timer = std::make_unique<AsyncExec>(
        [this, it, offset] {
            // Out of the list first: the listener may ask again.
            std::unique_ptr<Answer> done = std::move(*it);
            answers_.erase(it);
            done->result(offset.status, offset.milliseconds);
        },
        0, true);
    return connection;
}

}  // namespace mdl::timezone
