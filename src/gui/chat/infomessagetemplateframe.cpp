/*
 * Wraps the template panel in a dialog of fixed initial size; the panel reads and stores the
 * templates, and its OK handler closes this dialog.
 */
#include "chat/infomessagetemplateframe.h"

#include <wx/intl.h>
#include <wx/sizer.h>

#include "chat/infomessagetemplatepanel.h"
#include "toolkit/centreonactivedisplay.h"

namespace gui {

InfoMessageTemplateFrame::InfoMessageTemplateFrame(wxWindow* parent,
                                                   mdl::ISettingsManager& settings)
    : wxDialog(parent, wxID_ANY, _("Edit call message templates"), wxDefaultPosition,
               wxSize(620, 820), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog"),
      panel_(new InfoMessageTemplatePanel(this, settings)) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Proportion 1 with wxEXPAND lets the panel fill the dialog in both directions.
    sizer->Add(panel_, 1, wxEXPAND);
    SetSizer(sizer);
    // Wrapped first: unwrapped, the texts would ask for more width than any screen has.
    panel_->WrapTexts(GetSize().x - 40);
    CentreOnActiveDisplay(this);
    panel_->Layout();
    panel_->Refresh();
}

}  // namespace gui
