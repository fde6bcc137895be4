/*
 * Converts between ptime values and ISO 8601 text, and between UTC and the computer's local time.
 * The formatters write through a narrow stream and widen the result. Both parsers share ReadIsoUtc
 * but treat its empty and special results differently.
 */
#include "engine/presence/isotime.h"

#include <ctime>
#include <iomanip>
#include <locale>
#include <optional>
#include <sstream>

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "orliskutils/textconversion.h"

namespace mdl::isotime {

namespace pt = boost::posix_time;

namespace {

// The facet skips one character of the text for each literal of the format without comparing
// it, and stops after the seconds, so a trailing fraction or zone offset is never applied.
// Empty when the text does not read; the date library's special-value words do read.
std::optional<pt::ptime> ReadIsoUtc(const std::wstring& text) {
    std::istringstream in(orlisk::WideToNarrow(text));
    // The locale takes ownership of the facet and deletes it. Building on the classic locale keeps
    // the user's regional settings out of the parsing.
    in.imbue(std::locale(std::locale::classic(), new pt::time_input_facet("%Y-%m-%dT%H:%M:%SZ")));
    pt::ptime time(boost::date_time::not_a_date_time);
    in >> time;
    if (in.fail()) return std::nullopt;
    return time;
}

}  // namespace

std::wstring FormatIsoDate(const pt::ptime& time) {
    const std::tm fields = pt::to_tm(time);
    std::ostringstream out;
    // std::tm counts years from 1900 and months from 0, so 118 and 2 become 2018 and 03. The fill
    // character persists, while setw applies to the next value only and is repeated.
    out << fields.tm_year + 1900 << '-' << std::setfill('0') << std::setw(2) << fields.tm_mon + 1
        << '-' << std::setw(2) << fields.tm_mday;
    return orlisk::ToWideString(out.str());
}

std::wstring FormatIsoTime(const pt::ptime& time) {
    const std::tm fields = pt::to_tm(time);
    std::ostringstream out;
    out << std::setfill('0') << std::setw(2) << fields.tm_hour << ':' << std::setw(2)
        << fields.tm_min << ':' << std::setw(2) << fields.tm_sec;
    return orlisk::ToWideString(out.str());
}

std::wstring FormatIsoExtended(const pt::ptime& time) {
    return orlisk::ToWideString(pt::to_iso_extended_string(time));
}

bool FormatIsoExtended(const pt::ptime& time, std::wstring& out) {
    out = FormatIsoExtended(time);
    return true;
}

std::wstring FormatIsoUtc(const pt::ptime& time) {
    if (time.is_special()) throw std::out_of_range("FormatIsoUtc: no calendar value");
    const auto date = time.date();
    const std::int64_t micros = time.time_of_day().total_microseconds();
    std::ostringstream out;
    // For 09:05:03 the count is 32,703,000,000: dividing gives 9 hours, 545 minutes of which 5
    // remain after % 60, and 32,703 seconds of which 3 remain.
    out << static_cast<int>(date.year()) << '-' << std::setfill('0') << std::setw(2)
        << static_cast<int>(date.month()) << '-' << std::setw(2) << static_cast<int>(date.day())
        << 'T' << std::setw(2) << micros / 3'600'000'000 << ':' << std::setw(2)
        << micros / 60'000'000 % 60 << ':' << std::setw(2) << micros / 1'000'000 % 60 << 'Z';
    return orlisk::ToWideString(out.str());
}

bool ParseIsoUtcToLocal(const std::wstring& text, pt::ptime& out) {
    if (text.empty()) return false;
    try {
        const auto utc = ReadIsoUtc(text);
        // A special-value word reads successfully, so it needs its own test.
        if (!utc || utc->is_special()) return false;
        out = boost::date_time::c_local_adjustor<pt::ptime>::utc_to_local(*utc);
        return true;
    } catch (const std::exception&) {
        // The adjustor throws for a time before 1970; `out` is assigned only after it succeeds, so
        // it is still untouched here.
        return false;
    }
}

pt::ptime UtcToLocal(const pt::ptime& utc) {
    if (utc.is_special()) return utc;
    // Here the adjustor's exception for a time before 1970 reaches the caller.
    return boost::date_time::c_local_adjustor<pt::ptime>::utc_to_local(utc);
}

pt::ptime LocalToUtc(const pt::ptime& local) {
    if (local.is_special()) return local;
    std::tm tm = pt::to_tm(local);
    tm.tm_isdst = -1;  // the zone's rules decide
    const std::time_t seconds = std::mktime(&tm);
    // mktime reports failure as -1; it becomes not-a-date-time, which callers can test with
    // is_special().
    if (seconds == static_cast<std::time_t>(-1)) return pt::ptime(pt::not_a_date_time);
    // std::tm holds whole seconds only, so the fraction is added back from the original time.
    return pt::from_time_t(seconds) + pt::microseconds(local.time_of_day().fractional_seconds());
}

bool ParseIsoUtc(const std::wstring& text, pt::ptime& out) {
    if (text.empty()) return false;
    if (const auto time = ReadIsoUtc(text)) out = *time;
    return true;
}

}  // namespace mdl::isotime
