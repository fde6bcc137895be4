#pragma once

#include <wx/spinbutt.h>

class wxSpinEvent;
class wxTimePickerCtrlEx;

// The time picker's up/down button: each click focuses the text field and steps its current
// field; the button's own value is not used. A sibling of the picker; GUI thread only.
class wxTimePickerSpinButton : public wxSpinButton {
public:
    wxTimePickerSpinButton() = default;  // for creation by class name only: no window
    wxTimePickerSpinButton(wxWindow* parent, wxTimePickerCtrlEx* owner);

private:
    void OnSpinUp(wxSpinEvent& event);
    void OnSpinDown(wxSpinEvent& event);
    void Step(bool up);

    wxTimePickerCtrlEx* owner_ = nullptr;

    wxDECLARE_DYNAMIC_CLASS(wxTimePickerSpinButton);
    wxDECLARE_EVENT_TABLE();
};
