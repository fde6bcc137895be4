#include "chat/infomessagetemplateframe.h"

#include <algorithm>

#include <wx/display.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include "chat/infomessagetemplatepanel.h"

namespace gui {

InfoMessageTemplateFrame::InfoMessageTemplateFrame(wxWindow* parent,
                                                   mdl::ISettingsManager& settings)
    : wxDialog(parent, wxID_ANY, _("Edit call message templates"), wxDefaultPosition,
               wxSize(620, 820), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog"),
      panel_(new InfoMessageTemplatePanel(this, settings)) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel_, 1, wxEXPAND);
    SetSizer(sizer);
    // A screen lower than the dialog would hide its buttons.
    const int display = parent ? wxDisplay::GetFromWindow(parent) : wxNOT_FOUND;
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    SetSize(std::min(GetSize().x, area.width), std::min(GetSize().y, area.height));
    Centre(wxBOTH);
    panel_->WrapTexts(GetSize().x - 40);
    panel_->Layout();
    panel_->Refresh();
}

}  // namespace gui
