#include "toolkit/timepickerctrlex.h"

#include <algorithm>

#include "toolkit/timepickerspinbutton.h"
#include "toolkit/timepickertextctrl.h"

wxIMPLEMENT_DYNAMIC_CLASS(wxTimePickerCtrlEx, wxControl);

wxTimePickerCtrlEx::wxTimePickerCtrlEx(wxWindow* parent, wxWindowID id, const wxString& text,
                                       const wxPoint& position, const wxSize& size)
    : wxControl(parent, id, position, size, 0, wxDefaultValidator, "control"),
      twelveHour_(LocaleUsesTwelveHourClock()) {
    text_ = new wxTimePickerTextCtrl(parent, this, text, twelveHour_);
    spin_ = new wxTimePickerSpinButton(parent, this);
    const wxSize best = DoGetBestSize();
    SetSize(wxRect(position, best));
    SetMinSize(best);
    // The picker itself only holds the place of its parts; it never takes input.
    wxControl::Enable(false);
    Show(true);
}

wxTimePickerCtrlEx::~wxTimePickerCtrlEx() {
    if (text_) text_->Destroy();
    if (spin_) spin_->Destroy();
}

bool wxTimePickerCtrlEx::Enable(bool enable) {
    wxControl::Enable(enable);
    if (text_) text_->Enable(enable);
    if (spin_) spin_->Enable(enable);
    return true;
}

bool wxTimePickerCtrlEx::Show(bool show) {
    wxControl::Show(show);
    if (text_) text_->Show(show);
    if (spin_) spin_->Show(show);
    return true;
}

void wxTimePickerCtrlEx::SetTime(const wxDateTime& time) {
    if (text_) text_->SetValue(FormatValue(time, twelveHour_));
}

wxString wxTimePickerCtrlEx::GetValue() const {
    const wxString value = text_ ? text_->GetValue() : wxString();
    if (value.Freq(':') != 1) return value;
    const int space = value.Find(' ');
    if (space == wxNOT_FOUND) return value + ":00";
    return value.Left(space) + ":00" + value.Mid(space + 1);
}

wxString wxTimePickerCtrlEx::FormatValue(const wxDateTime& time) {
    return FormatValue(time, LocaleUsesTwelveHourClock());
}

wxString wxTimePickerCtrlEx::FormatValue(const wxDateTime& time, bool twelveHour) {
    int hour = time.GetHour(wxDateTime::Local);
    const int minute = time.GetMinute(wxDateTime::Local);
    if (!twelveHour) return wxString::Format("%.2d:%.2d", hour, minute);
    const wxString suffix = hour > 11 ? "PM" : "AM";
    // Midnight stays 00; noon stays 12.
    if (hour > 12) hour %= 12;
    return wxString::Format("%.2d:%.2d %s", hour, minute, suffix);
}

bool wxTimePickerCtrlEx::LocaleUsesTwelveHourClock() {
    const wxString now = wxDateTime::Now().Format("%X");
    return now.Contains("AM") || now.Contains("PM");
}

// GTK's spin button is a wide -/+ pair, wider than the text field's best width: the field keeps
// its own best width and the button its own, side by side, at the taller of the two heights.
wxSize wxTimePickerCtrlEx::DoGetBestSize() const {
    if (!text_ || !spin_) return wxControl::DoGetBestSize();
    const wxSize text = text_->GetBestSize();
    const wxSize spin = spin_->GetBestSize();
    return wxSize(text.x + spin.x, std::max(text.y, spin.y));
}

void wxTimePickerCtrlEx::DoMoveWindow(int x, int y, int width, int height) {
    wxControl::DoMoveWindow(x, y, width, height);
    if (!text_ || !spin_) return;
    const wxSize spin = spin_->GetBestSize();
    text_->SetSize(x, y, std::max(width - spin.x, 0), height);
    // GTK cannot draw its spin button lower than its own height.
    spin_->SetSize(x + width - spin.x, y, spin.x, std::max(height, spin.y));
}
