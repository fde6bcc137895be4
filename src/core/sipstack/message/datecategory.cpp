#include "sipstack/message/datecategory.h"

#include <array>
#include <cstdio>

#include "sipstack/message/parsebuffer.h"

namespace sip {
namespace {

const std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <std::size_t N>
int TakeName(ParseBuffer& pb, const std::array<std::string_view, N>& names, const char* what) {
    const std::string_view rest = pb.rest();
    for (std::size_t i = 0; i < N; ++i) {
        if (rest.substr(0, 3) == names[i]) {
            pb.advance(3);
            return static_cast<int>(i);
        }
    }
    pb.fail(std::string("expected ") + what);
}

int TakeNumber(ParseBuffer& pb, int digits, int max, const char* what) {
    const std::size_t start = pb.position();
    const std::uint32_t value = pb.takeUInt32(what);
    if (static_cast<int>(pb.position() - start) != digits || static_cast<int>(value) > max) {
        pb.fail(std::string("invalid ") + what);
    }
    return static_cast<int>(value);
}

}  // namespace

void DateCategory::parse(std::string_view text) {
    ParseBuffer pb(text, "Date");
    pb.skipWhitespace();
    mDayOfWeek = TakeName(pb, kDays, "day of week");
    pb.expect(',');
    pb.expect(' ');
    mDay = TakeNumber(pb, 2, 31, "day");
    pb.expect(' ');
    mMonth = TakeName(pb, kMonths, "month");
    pb.expect(' ');
    mYear = TakeNumber(pb, 4, 9999, "year");
    pb.expect(' ');
    mHour = TakeNumber(pb, 2, 23, "hour");
    pb.expect(':');
    mMinute = TakeNumber(pb, 2, 59, "minute");
    pb.expect(':');
    mSecond = TakeNumber(pb, 2, 60, "second");
    pb.expect(' ');
    if (pb.rest().substr(0, 3) != "GMT") {
        pb.fail("time zone must be GMT");
    }
    pb.advance(3);
    pb.skipWhitespace();
    if (!pb.eof()) {
        pb.fail("unexpected text after date");
    }
}

void DateCategory::encode(std::string& out) const {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                  std::string(kDays.at(mDayOfWeek)).c_str(), mDay,
                  std::string(kMonths.at(mMonth)).c_str(), mYear, mHour, mMinute, mSecond);
    out += buffer;
}

}  // namespace sip
