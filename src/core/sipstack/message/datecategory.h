#pragma once

#include <string>
#include <string_view>

namespace sip {

// The Date header: an RFC 1123 date in GMT only (RFC 3261 20.17), e.g.
// "Sat, 13 Nov 2010 23:29:00 GMT". A value type.
class DateCategory {
public:
    DateCategory() = default;
    explicit DateCategory(std::string_view text) { parse(text); }

    int dayOfWeek() const { return mDayOfWeek; }  // 0 = Sunday
    int dayOfMonth() const { return mDay; }
    int month() const { return mMonth; }  // 0 = January
    int year() const { return mYear; }
    int hour() const { return mHour; }
    int minute() const { return mMinute; }
    int second() const { return mSecond; }

    void parse(std::string_view text);
    void encode(std::string& out) const;

private:
    int mDayOfWeek = 0;
    int mDay = 1;
    int mMonth = 0;
    int mYear = 1970;
    int mHour = 0;
    int mMinute = 0;
    int mSecond = 0;
};

}  // namespace sip
