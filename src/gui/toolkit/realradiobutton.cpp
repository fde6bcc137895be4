#include "toolkit/realradiobutton.h"

#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/tooltip.h>

#include "toolkit/accessibility.h"

namespace gui {

RealRadioButton::RealRadioButton(wxWindow* parent, wxWindowID id)
    : IRadioButton(parent, id),
      sizer_(new wxBoxSizer(wxHORIZONTAL)),
      radio_(new wxRadioButton(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                               wxRB_GROUP, wxDefaultValidator, "radioButton")),
      cleared_(new wxRadioButton(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "clearedRadioButton")) {
    // GTK cannot unselect the only button of a group, and selects it when it is made: the
    // hidden second button of the group takes the selection instead.
    cleared_->Hide();
    cleared_->SetValue(true);
    SetSizer(sizer_);
    sizer_->Add(radio_, 0, 0, 0);
    radio_->Bind(wxEVT_RADIOBUTTON, &RealRadioButton::OnSelected, this);
    DescribeAccessible(*radio_, {.role = AccessibleRole::RadioButton});
    Layout();
    sizer_->Fit(this);
}

void RealRadioButton::SetValue(bool selected) {
    if (selected) {
        radio_->SetValue(true);
    } else {
        cleared_->SetValue(true);
    }
}

bool RealRadioButton::GetValue() const { return radio_->GetValue(); }

void RealRadioButton::DoSetToolTip(wxToolTip* tip) {
    const wxString text = tip != nullptr ? tip->GetTip() : wxString();
    IRadioButton::DoSetToolTip(tip);
    radio_->SetToolTip(text);
}

void RealRadioButton::OnSelected(wxCommandEvent&) {
    SetValue(true);
    wxCommandEvent selected(wxEVT_RADIOBUTTON, GetId());
    selected.SetEventObject(this);
    GetEventHandler()->ProcessEvent(selected);
}

}  // namespace gui
