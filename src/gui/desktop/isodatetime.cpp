#include "gui/desktop/isodatetime.h"

#include <wx/datetime.h>

namespace gui {

bool ParseIsoDateTime(const std::wstring& text, wxDateTime& out) {
    if (text.empty()) return false;
    std::wstring input = text;
    if (input.size() == 24 && input[19] == L'.' && input[23] == L'Z') {
        input = input.substr(0, 19) + L"Z";
    }
    const wxString source(input);
    wxString::const_iterator end;
    wxDateTime parsed;
    // The text may go on after the date-time; what follows is not read.
    if (!parsed.ParseFormat(source, L"%Y-%m-%dT%H:%M:%SZ", wxDefaultDateTime, &end)) return false;
    out = parsed.MakeFromTimezone(wxDateTime::UTC);
    return true;
}

bool FormatIsoDateTime(const wxDateTime& date, std::wstring& out) {
    if (!date.IsValid()) return false;
    out = date.Format(L"%Y-%m-%dT%H:%M:%SZ", wxDateTime::UTC).ToStdWstring();
    return true;
}

int FormatIsoDateTimeShort(const std::wstring& text, std::wstring& out) {
    return FormatIsoDateTimeShort(text, out, wxDateTime::Now());
}

int FormatIsoDateTimeShort(const std::wstring& text, std::wstring& out, const wxDateTime& now) {
    wxDateTime date;
    if (!ParseIsoDateTime(text, date)) return 0;
    if (date.GetYear() == now.GetYear() && date.GetDayOfYear() == now.GetDayOfYear()) {
        out = date.Format(L"%H:%M").ToStdWstring();
        return 1;
    }
    out = (date.Format(L"%x") + L" " + date.Format(L"%H:%M")).ToStdWstring();
    return 2;
}

}  // namespace gui
