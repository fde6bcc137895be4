#include "preferences/emailsettingsdialogframe.h"

#include <wx/intl.h>
#include <wx/sizer.h>

#include "preferences/emailsettingsdialogpanel.h"
#include "toolkit/centreonactivedisplay.h"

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
    CentreOnActiveDisplay(this);
    // The toolkit would answer the close box and Escape with a click on OK, the only button,
    // and so store a choice the user walked away from.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndDialog(wxID_CANCEL); });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE)
            Close();
        else
            event.Skip();
    });
}

}  // namespace gui
