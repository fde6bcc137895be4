#include "views/attendantviewtabpanel.h"

#include <wx/settings.h>

#include "views/attendantviewtabcontrol.h"

namespace gui {

AttendantViewTabPanel::AttendantViewTabPanel(AbstractView& view, wxWindow* parent,
                                             wxSizer* parentSizer)
    : AbstractPanel(parent, parentSizer, wxHORIZONTAL, 12) {
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    tabs_ = new AttendantViewTabControl(view, this);
}

}  // namespace gui
