#include "toolkit/realradiobutton.h"

#include <wx/radiobut.h>
#include <wx/sizer.h>

namespace gui {

RealRadioButton::RealRadioButton(wxWindow* parent, wxWindowID id)
    : IRadioButton(parent, id),
      sizer_(new wxBoxSizer(wxHORIZONTAL)),
      radio_(new wxRadioButton(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                               wxRB_GROUP, wxDefaultValidator, "radioButton")) {
    SetSizer(sizer_);
    sizer_->Add(radio_, 0, 0, 0);
    radio_->Bind(wxEVT_RADIOBUTTON, &RealRadioButton::OnSelected, this);
    Layout();
    sizer_->Fit(this);
}

void RealRadioButton::SetValue(bool selected) { radio_->SetValue(selected); }

bool RealRadioButton::GetValue() const { return radio_->GetValue(); }

void RealRadioButton::OnSelected(wxCommandEvent&) {
    SetValue(true);
    wxCommandEvent selected(wxEVT_RADIOBUTTON, GetId());
    selected.SetEventObject(this);
    GetEventHandler()->ProcessEvent(selected);
}

}  // namespace gui
