#include "toolkit/centreonactivedisplay.h"

#include <wx/display.h>
#include <wx/window.h>

namespace gui {

void CentreOnActiveDisplay(wxWindow* window) {
    wxRect area;
    const wxWindow* parent = window->GetParent();
    const int index = parent ? wxDisplay::GetFromWindow(parent) : wxNOT_FOUND;
    if (index != wxNOT_FOUND)
        area = wxDisplay(static_cast<unsigned>(index)).GetGeometry();
    else
        area = wxDisplay().GetClientArea();
    const wxSize size = window->GetSize();
    window->Move(area.x + area.width / 2 - size.x / 2, area.y + area.height / 2 - size.y / 2);
}

}  // namespace gui
