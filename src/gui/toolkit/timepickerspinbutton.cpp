#include "toolkit/timepickerspinbutton.h"

#include "toolkit/timepickerctrlex.h"
#include "toolkit/timepickertextctrl.h"

wxIMPLEMENT_DYNAMIC_CLASS(wxTimePickerSpinButton, wxSpinButton);

wxBEGIN_EVENT_TABLE(wxTimePickerSpinButton, wxSpinButton)
    EVT_SPIN_UP(wxID_ANY, wxTimePickerSpinButton::OnSpinUp)
    EVT_SPIN_DOWN(wxID_ANY, wxTimePickerSpinButton::OnSpinDown)
wxEND_EVENT_TABLE()

wxTimePickerSpinButton::wxTimePickerSpinButton(wxWindow* parent, wxTimePickerCtrlEx* owner)
    : wxSpinButton(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                   wxSP_VERTICAL | wxSP_ARROW_KEYS, "wxSpinButton"),
      owner_(owner) {
    SetValue((GetMin() + GetMax()) / 2);
}

void wxTimePickerSpinButton::OnSpinUp(wxSpinEvent&) { Step(true); }

void wxTimePickerSpinButton::OnSpinDown(wxSpinEvent&) { Step(false); }

void wxTimePickerSpinButton::Step(bool up) {
    wxTimePickerTextCtrl* text = owner_->GetTextCtrl();
    if (text == nullptr) return;
    // GTK's button stops sending steps at the ends of its range: keep it in the middle.
    SetValue((GetMin() + GetMax()) / 2);
    text->OnSpin(up);
}
