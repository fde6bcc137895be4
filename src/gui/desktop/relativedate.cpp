#include "gui/desktop/relativedate.h"

#include <wx/datetime.h>
#include <wx/translation.h>

namespace gui {

namespace {

bool SameDay(const wxDateTime& a, const wxDateTime& b) {
    return a.GetYear() == b.GetYear() && a.GetMonth() == b.GetMonth() && a.GetDay() == b.GetDay();
}

const wchar_t* const kWeekdays[] = {L"Sunday",   L"Monday", L"Tuesday", L"Wednesday",
                                    L"Thursday", L"Friday", L"Saturday"};

}  // namespace

bool IsNextDay(const wxDateTime& a, const wxDateTime& b) {
    return SameDay(a + wxDateSpan::Day(), b);
}

bool IsPreviousDay(const wxDateTime& a, const wxDateTime& b) {
    return SameDay(a - wxDateSpan::Day(), b);
}

std::wstring FormatRelativeDate(const wxDateTime& now, const wxDateTime& date, bool withTime) {
    const wxString time = date.Format(L"%H:%M:%S");
    wxString text;
    if (SameDay(now, date)) {
        if (!withTime) return time.ToStdWstring();
        text = wxGetTranslation(L"Today");
    } else if (IsPreviousDay(now, date)) {
        text = wxGetTranslation(L"Yesterday");
    } else {
        const int days = (now - date).GetDays();
        text = days >= 2 && days <= 5 ? wxGetTranslation(kWeekdays[date.GetWeekDay()])
                                      : date.Format(L"%Y-%m-%d");
    }
    if (withTime) text += L" " + time;
    return text.ToStdWstring();
}

}  // namespace gui
