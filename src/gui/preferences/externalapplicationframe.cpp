/*
 * Wraps the application list panel in a resizable dialog whose OK hands the launcher its own
 * current list again, saves it and closes.
 */
#include "preferences/externalapplicationframe.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "calls/iexternalapplicationhelper.h"
#include "preferences/externalapplicationpanel.h"
#include "toolkit/centreonactivedisplay.h"

namespace gui {

ExternalApplicationFrame::ExternalApplicationFrame(wxWindow* parent,
                                                   mdl::IExternalApplicationHelper& launcher)
    : wxDialog(parent, wxID_ANY, _("Edit external applications"), wxDefaultPosition,
               wxSize(450, 450), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    panel_ = new ExternalApplicationPanel(this, launcher);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(panel_, 1, wxEXPAND | wxALL, 10);
    wxStdDialogButtonSizer* buttons = CreateStdDialogButtonSizer(wxOK | wxCANCEL);
    column->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizer(column);
    // The dialog keeps its given size instead of being fitted, so the children are placed
    // explicitly here.
    Layout();
    // Not skipping the event keeps the toolkit's own OK handling out; Close ends the dialog after
    // the save.
    FindWindow(wxID_OK)->Bind(wxEVT_BUTTON, [this, &launcher](wxCommandEvent&) {
        launcher.SetApplications(launcher.GetApplications());
        launcher.Save();
        Close();
    });
    CentreOnActiveDisplay(this);
}

}  // namespace gui
