#include "presence/zirudertimetext.h"

#include <chrono>

namespace mdl {

namespace {

std::chrono::sys_days LocalDate(const wxDateTime& time) {
    const wxDateTime::Tm tm = time.GetTm(wxDateTime::Local);
    return std::chrono::year_month_day(std::chrono::year(tm.year),
                                       std::chrono::month(static_cast<unsigned>(tm.mon) + 1),
                                       std::chrono::day(tm.mday));
}

}  // namespace

std::wstring FormatZiruDerTime(const wxDateTime& time, const wxDateTime& now) {
    // Whole calendar days, so that neither New Year nor a daylight-saving hour shifts the count;
    // a card stamped after `now` (the clock was set back) still counts as recent.
    const auto days = (LocalDate(now) - LocalDate(time)).count();
    if (days == 0) return time.Format(L"%H:%M").ToStdWstring();
    if (days < 8) return time.Format(L"%a %H:%M").ToStdWstring();
    return time.Format(L"%Y-%m-%d").ToStdWstring();
}

}  // namespace mdl
