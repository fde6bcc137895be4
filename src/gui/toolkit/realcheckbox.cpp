#include "toolkit/realcheckbox.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>

namespace gui {

RealCheckBox::RealCheckBox(wxWindow* parent, wxWindowID id, const wxString& label)
    : ICheckBox(parent, id),
      sizer_(new wxBoxSizer(wxHORIZONTAL)),
      check_(new wxCheckBox(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "check")) {
    SetSizer(sizer_);
    sizer_->Add(check_, 0, wxEXPAND, 0);
    check_->Bind(wxEVT_CHECKBOX, &RealCheckBox::OnClicked, this);
    Layout();
    sizer_->Fit(this);
}

void RealCheckBox::SetValue(bool checked) { check_->SetValue(checked); }

bool RealCheckBox::GetValue() const { return check_->GetValue(); }

bool RealCheckBox::IsChecked() const { return check_->GetValue(); }

wxWindow& RealCheckBox::GetControl() { return *check_; }

void RealCheckBox::OnClicked(wxCommandEvent&) {
    wxCommandEvent clicked(wxEVT_CHECKBOX, GetId());
    clicked.SetEventObject(this);
    GetEventHandler()->ProcessEvent(clicked);
}

}  // namespace gui
