/*
 * Reads a client's time zone rules out of a SOAP request and converts times between UTC and that
 * zone's wall clock. FromRequest checks the block and fills a base bias plus two yearly changes.
 * ToLocal has ChangeAt date both changes for the year at hand and picks the bias in force, and
 * ToUtc inverts it by trial.
 */
#include "declaredzone.h"

#include <ctime>
#include <stdexcept>

#include "xmltext.h"

namespace labserver {

namespace {

// The index is compared with tm_wday in ChangeAt, so Sunday has to stay first.
int Weekday(const std::string& name) {
    static const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
    for (int i = 0; i < 7; ++i) {
        if (name == kDays[i]) return i;
    }
    throw std::runtime_error("no weekday " + name);
}

// timegm normalises out-of-range fields: month 13 becomes January of the next year, which ChangeAt
// needs to measure December.
long long DayStart(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    return static_cast<long long>(timegm(&tm));
}

int YearOf(long long seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&time, &tm);
    return tm.tm_year + 1900;
}

}  // namespace

DeclaredZone DeclaredZone::FromRequest(const std::string& body) {
    DeclaredZone zone;
    const std::size_t from = body.find("<t:TimeZone>");
    if (from == std::string::npos) return zone;
    const std::size_t to = body.find("</t:TimeZone>", from);
    if (to == std::string::npos) throw std::runtime_error("unterminated time zone");
    const std::string block = body.substr(from, to - from);
    const auto biases = ElementTexts(block, "t:Bias");
    const auto times = ElementTexts(block, "t:Time");
    const auto orders = ElementTexts(block, "t:DayOrder");
    const auto months = ElementTexts(block, "t:Month");
    const auto weekdays = ElementTexts(block, "t:DayOfWeek");
    // The texts are matched by position, base bias first, then standard, then daylight, so a
    // missing or extra element would shift values between them.
    if (biases.size() != 3 || times.size() != 2 || orders.size() != 2 || months.size() != 2 ||
        weekdays.size() != 2)
        throw std::runtime_error("incomplete time zone");
    zone.bias_ = std::stoll(biases[0]);
    Change* changes[] = {&zone.standard_, &zone.daylight_};
    for (std::size_t i = 0; i < 2; ++i) {
        Change& c = *changes[i];
        c.bias = std::stoll(biases[i + 1]);
        if (times[i].size() != 8 || times[i][2] != ':' || times[i][5] != ':')
            throw std::runtime_error("bad transition time");
        c.hour = std::stoi(times[i].substr(0, 2));
        c.minute = std::stoi(times[i].substr(3, 2));
        c.dayOrder = std::stoi(orders[i]);
        c.month = std::stoi(months[i]);
        c.weekday = Weekday(weekdays[i]);
        if (c.month < 0 || c.month > 12 || c.dayOrder < 0 || c.dayOrder > 5)
            throw std::runtime_error("bad transition day");
    }
    // Order 0 is tolerated only while no change is in use; ChangeAt would place it before the
    // month begins.
    if (zone.HasDaylight() && (zone.standard_.dayOrder == 0 || zone.daylight_.dayOrder == 0))
        throw std::runtime_error("a change of the clock without its day");
    return zone;
}

long long DeclaredZone::ChangeAt(int year, const Change& change) {
    const long long first = DayStart(year, change.month, 1);
    const long long days = (DayStart(year, change.month + 1, 1) - first) / 86400;
    const std::time_t firstTime = static_cast<std::time_t>(first);
    std::tm tm{};
    gmtime_r(&firstTime, &tm);
    // The first matching weekday plus whole weeks; the loop below pulls order 5 back into the
    // month. For the last Sunday of October 2024, the 1st is a Tuesday, so 1 + 5 + 28 = 34, then
    // 27.
    long long day = 1 + (change.weekday - tm.tm_wday + 7) % 7 + 7LL * (change.dayOrder - 1);
    while (day > days) day -= 7;
    return first + (day - 1) * 86400 + change.hour * 3600LL + change.minute * 60LL;
}

long long DeclaredZone::ToLocal(long long utc) const {
    const long long standardOffset = (bias_ + standard_.bias) * 60;
    if (!HasDaylight()) return utc - standardOffset;
    const long long daylightOffset = (bias_ + daylight_.bias) * 60;
    const int year = YearOf(utc - standardOffset);
    // Each change happens at the wall-clock time of the part of the year it ends.
    const long long daylightFrom = ChangeAt(year, daylight_) + standardOffset;
    const long long daylightTo = ChangeAt(year, standard_) + daylightOffset;
    // When daylight time spans the new year, its start falls later in the year than its end, and
    // it covers both ends of the year instead of the middle.
    const bool daylight = daylightFrom < daylightTo ? utc >= daylightFrom && utc < daylightTo
                                                    : utc >= daylightFrom || utc < daylightTo;
    return utc - (daylight ? daylightOffset : standardOffset);
}

long long DeclaredZone::ToUtc(long long local) const {
    const long long standard = local + (bias_ + standard_.bias) * 60;
    // The standard reading wins if it converts back to the same local time, so an hour repeated
    // when daylight time ends is read as standard. A time in the skipped hour fails this test and
    // gets the daylight bias.
    if (!HasDaylight() || ToLocal(standard) == local) return standard;
    return local + (bias_ + daylight_.bias) * 60;
}

}  // namespace labserver
