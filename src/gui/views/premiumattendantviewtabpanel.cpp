#include "views/premiumattendantviewtabpanel.h"

#include <wx/settings.h>

#include "views/premiumattendantviewtabcontrol.h"

namespace gui {

PremiumAttendantViewTabPanel::PremiumAttendantViewTabPanel(AbstractView& view,
                                                           AbstractPanel* parent)
    : AbstractPanel(parent, wxHORIZONTAL, 12) {
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    tabs_ = new PremiumAttendantViewTabControl(view, this);
}

}  // namespace gui
