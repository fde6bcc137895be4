#include "gui/desktop/windowplacement.h"

#include <wx/display.h>
#include <wx/window.h>

namespace gui {

void PlaceCascaded(wxWindow* window, const wxWindow* reference, int& counter, int maximum) {
    wxPoint origin(0, 0);
    if (reference) {
        const int display = wxDisplay::GetFromWindow(reference);
        if (display != wxNOT_FOUND) origin = wxDisplay(display).GetGeometry().GetTopLeft();
    }
    window->Move(origin.x + counter * 30 + 50, origin.y + counter * 30 + 50);
    if (++counter > maximum) counter = 0;
}

void FitWindowOnDisplay(wxWindow* popup) {
    const wxWindow* parent = popup->GetParent();
    if (parent) {
        wxPoint anchor = parent->ClientToScreen(wxPoint(0, 0));
        anchor.y += parent->GetSize().GetHeight();
        const int display = wxDisplay::GetFromWindow(parent);
        if (display != wxNOT_FOUND) {
            const wxRect area = wxDisplay(display).GetGeometry();
            const wxSize size = popup->GetSize();
            if (anchor.x + size.x > area.GetRight()) anchor.x = area.GetRight() - size.x;
            if (anchor.y + size.y > area.GetBottom()) anchor.y = area.GetBottom() - size.y;
        }
        popup->Move(anchor);
    }
    popup->SetFocus();
}

}  // namespace gui
