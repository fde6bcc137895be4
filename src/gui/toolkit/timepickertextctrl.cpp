#include "toolkit/timepickertextctrl.h"

#include <algorithm>

#include "toolkit/timepickerchangeevent.h"
#include "toolkit/timepickerctrlex.h"

wxIMPLEMENT_DYNAMIC_CLASS(wxTimePickerTextCtrl, wxTextCtrl);

wxBEGIN_EVENT_TABLE(wxTimePickerTextCtrl, wxTextCtrl)
    EVT_KEY_DOWN(wxTimePickerTextCtrl::OnKeyDown)
wxEND_EVENT_TABLE()

namespace {
constexpr int kMaxLength = 11;

// The field text as a number; anything else counts as 0.
long NumberOf(const wxString& text) {
    long value = 0;
    return text.ToLong(&value) ? value : 0;
}

}  // namespace

wxTimePickerTextCtrl::wxTimePickerTextCtrl(wxWindow* parent, wxTimePickerCtrlEx* owner,
                                           const wxString& text, bool twelveHour)
    : wxTextCtrl(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_TAB,
                 wxDefaultValidator, "text"),
      owner_(owner),
      twelveHour_(twelveHour),
      maximum_(twelveHour ? 12 : 23) {
    SetMaxLength(kMaxLength);
}

void wxTimePickerTextCtrl::OnSpin(bool up) {
    // Read before focusing: GTK selects the whole text when the field takes the focus.
    position_ = CurrentPosition();
    SetFocus();
    SelectField();
    fieldText_ = GetStringSelection();
    StepField(up);
    SendChange();
    SelectField();
}

int wxTimePickerTextCtrl::CurrentPosition() const {
    const long caret = GetInsertionPoint();
    return caret == caretAfterSelect_ ? position_ : static_cast<int>(caret);
}

void wxTimePickerTextCtrl::SelectField() {
    if (position_ <= 2) {
        minimum_ = 0;
        maximum_ = twelveHour_ ? 12 : 23;
        SetSelection(0, 2);
    } else if (position_ <= 5) {
        minimum_ = 0;
        maximum_ = 59;
        SetSelection(3, 5);
    } else if (position_ <= 8) {
        SetSelection(6, 8);
    } else {
        SetSelection(9, 11);
    }
    caretAfterSelect_ = GetInsertionPoint();
}

void wxTimePickerTextCtrl::StepField(bool up) {
    if (position_ <= 5) {
        long value = NumberOf(fieldText_) + (up ? 1 : -1);
        if (value < minimum_)
            value = maximum_;
        else if (value > maximum_)
            value = minimum_;
        fieldText_ = wxString::Format("%.2ld", value);
    } else if (HasAmPmField()) {
        fieldText_ = fieldText_.IsSameAs("AM", false) ? "PM" : "AM";
    }
}

void wxTimePickerTextCtrl::SendChange() {
    long from = 0;
    long to = 0;
    GetSelection(&from, &to);
    Replace(from, to, fieldText_);
    wxTimePickerChangeEvent change(wxEVT_TIMEPICKER_CHANGE, owner_->GetId());
    change.SetEventObject(owner_);
    change.SetTimeText(GetValue());
    GetEventHandler()->ProcessEvent(change);
}

// Only a 12-hour clock has an AM/PM field; the slots after the text hold nothing, so the AM/PM
// keys must not write "AM" into them.
bool wxTimePickerTextCtrl::HasAmPmField() const {
    return twelveHour_ && position_ >= 6 && position_ <= 8;
}

// Keys that never edit text go on to the window's owners: menu accelerators, Enter for the
// default button, Escape, function keys.
bool wxTimePickerTextCtrl::PassesOn(const wxKeyEvent& event) {
    if (event.ControlDown() || event.AltDown() || event.MetaDown()) return true;
    const int key = event.GetKeyCode();
    return key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE ||
           (key >= WXK_F1 && key <= WXK_F24);
}

// Keys are taken as they go down: GTK's entry deletes the selection before a typed character
// reaches the char event, and a consumed key-down never becomes one.
void wxTimePickerTextCtrl::OnKeyDown(wxKeyEvent& event) {
    if (PassesOn(event)) {
        event.Skip();
        return;
    }
    position_ = CurrentPosition();
    SelectField();
    fieldText_ = GetStringSelection();
    const int key = event.GetKeyCode();
    if (key >= '0' && key <= '9' && !event.ShiftDown()) {
        // Digits edit the hour and minute fields only.
        if (position_ <= 5) {
            const wxString typed = fieldText_ + wxString(static_cast<wxChar>(key));
            const long value = NumberOf(typed.Right(2));
            fieldText_ = value >= minimum_ && value <= maximum_
                             ? wxString::Format("%.2ld", value)
                             : wxString("0") + wxString(static_cast<wxChar>(key));
            SendChange();
        }
    } else {
        switch (key) {
            case WXK_TAB:
                SendChange();
                position_ += event.ShiftDown() ? -3 : 3;
                if (position_ < 0 || position_ > 11) {
                    // Past the first or last slot: the focus leaves the picker.
                    position_ = std::clamp(position_, 0, 11);
                    Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward
                                               : wxNavigationKeyEvent::IsForward);
                    return;
                }
                break;
            case 'A':
            case 'P':
                if (HasAmPmField()) fieldText_ = key == 'A' ? "AM" : "PM";
                SendChange();
                break;
            case WXK_LEFT:
                SendChange();
                position_ = std::max(position_ - 3, 0);
                break;
            case WXK_RIGHT:
                SendChange();
                position_ = std::min(position_ + 3, twelveHour_ ? 8 : 5);
                break;
            case WXK_UP:
            case WXK_DOWN:
                StepField(key == WXK_UP);
                SendChange();
                break;
            default: break;
        }
    }
    SelectField();
}
