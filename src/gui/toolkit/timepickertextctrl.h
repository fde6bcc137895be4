#pragma once

#include <wx/textctrl.h>

class wxKeyEvent;
class wxTimePickerCtrlEx;

// The time picker's text field ("07:05" or "07:05 PM"). The caret selects a field: positions
// 0-2 the hour, 3-5 the minute, 6-8 AM/PM, 9 and beyond an empty slot past the text. Digits,
// Up/Down, A/P, Left/Right and Tab edit or move between the fields; no key reaches the native
// control, so the text changes only through this logic, and every edit sends
// wxEVT_TIMEPICKER_CHANGE. A sibling of the picker in the picker's parent; GUI thread only.
class wxTimePickerTextCtrl : public wxTextCtrl {
public:
    wxTimePickerTextCtrl() = default;  // for creation by class name only: no window
    wxTimePickerTextCtrl(wxWindow* parent, wxTimePickerCtrlEx* owner, const wxString& text,
                         bool twelveHour);

    // One step of the spin button: focuses the field and steps the current field by one.
    void OnSpin(bool up);

private:
    // The field the user is on: the caret's, unless the caret is still where the last field
    // selection left it (GTK clamps a selection past the text, so the caret alone cannot tell
    // the empty slots apart).
    int CurrentPosition() const;
    void SelectField();
    void StepField(bool up);
    void SendChange();
    bool HasAmPmField() const;
    static bool PassesOn(const wxKeyEvent& event);
    void OnKeyDown(wxKeyEvent& event);

    wxTimePickerCtrlEx* owner_ = nullptr;
    wxString fieldText_;
    bool twelveHour_ = false;
    int position_ = 0;
    int minimum_ = 0;
    int maximum_ = 23;
    long caretAfterSelect_ = -1;

    wxDECLARE_DYNAMIC_CLASS(wxTimePickerTextCtrl);
    wxDECLARE_EVENT_TABLE();
};
