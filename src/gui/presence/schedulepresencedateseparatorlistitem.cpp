/*
 * Builds a grey strip naming one day: the constructor adds up to three texts to a horizontal row
 * and appends each to heading_, so the string read later matches what is on screen.
 */
#include "presence/schedulepresencedateseparatorlistitem.h"

#include <array>

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "toolkit/palette.h"

namespace gui {

namespace {

// Sunday comes first because wxDateTime::GetWeekDay() counts from Sunday as 0 and its result
// indexes this table directly.
constexpr std::array<const char*, 7> kWeekdays = {"SUNDAY",   "MONDAY", "TUESDAY", "WEDNESDAY",
                                                  "THURSDAY", "FRIDAY", "SATURDAY"};
// Indexed by wxDateTime::GetMonth(), which is zero-based: January is 0 and December 11.
constexpr std::array<const char*, 12> kMonths = {"JANUARY",   "FEBRUARY", "MARCH",    "APRIL",
                                                 "MAY",       "JUNE",     "JULY",     "AUGUST",
                                                 "SEPTEMBER", "OCTOBER",  "NOVEMBER", "DECEMBER"};

}  // namespace

SchedulePresenceDateSeparatorListItem::SchedulePresenceDateSeparatorListItem(
    const wxDateTime& date, ListWindow* list, wxWindow* parent, wxWindowID id,
    const wxPoint& position, const wxSize& size, long style, const wxString& name)
    : ListItem(list, parent, wxHORIZONTAL, id, position, size, style, name), date_(date) {
    SetBackgroundColour(wxColour(235, 235, 235));
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->AddSpacer(7);
    auto* inner = new wxBoxSizer(wxHORIZONTAL);
    inner->AddSpacer(7);
    const wxColour grey = Palette::Readable(wxColour(125, 125, 125), GetBackgroundColour());
    const auto addText = [&](const wxString& text) {
        auto* label = new wxStaticText(this, wxID_ANY, text);
        label->SetForegroundColour(grey);
        inner->Add(label, 0, wxALIGN_CENTER_VERTICAL);
        heading_ += text;
    };
    if (date.IsValid() && date.IsSameDate(wxDateTime::Today())) {
        addText(wxGetTranslation("TODAY"));
        addText(" - ");
    }
    // An invalid date skips this block and the one above, so the row stays blank and heading_
    // empty; wx date getters must not be called on such a date. Tuesday the 5th of March gives
    // "TUESDAY 05 MARCH", each word translated separately.
    if (date.IsValid()) {
        addText(wxString::Format("%s %02d %s", wxGetTranslation(kWeekdays[date.GetWeekDay()]),
                                 date.GetDay(), wxGetTranslation(kMonths[date.GetMonth()])));
    }
    outer->Add(inner, 1, wxEXPAND);
    outer->AddSpacer(7);
    GetSizer()->Add(outer, 1, wxEXPAND);
    Layout();
}

}  // namespace gui
