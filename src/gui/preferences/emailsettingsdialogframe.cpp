#include "preferences/emailsettingsdialogframe.h"

#include <wx/intl.h>
#include <wx/sizer.h>

#include "preferences/emailsettingsdialogpanel.h"

namespace gui {

EmailSettingsDialogFrame::EmailSettingsDialogFrame(wxWindow* parent,
                                                   mdl::ISettingsManager& settings)
    : wxDialog(parent, wxID_ANY, _("Email settings"), wxDefaultPosition, wxSize(400, 300),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      panel_(new EmailSettingsDialogPanel(this, settings)) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel_, 1, wxEXPAND);
    SetSizer(sizer);
    Layout();
    panel_->WrapTexts(GetClientSize().x - 40);
    CentreOnParent();
}

}  // namespace gui
