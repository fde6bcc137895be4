#include "gui/desktop/windowplacement.h"

#include <algorithm>

#include <wx/display.h>
#include <wx/window.h>

namespace gui {

void PlaceCascaded(wxWindow* window, const wxWindow* reference, int& counter, int maximum) {
    const int display = reference ? wxDisplay::GetFromWindow(reference) : wxNOT_FOUND;
    wxPoint origin(0, 0);
    // Over the reference window where it is on screen: a new window opens where the user looks,
    // not in a corner of the screen.
    if (reference && reference->IsShownOnScreen())
        origin = reference->GetScreenPosition();
    else if (display != wxNOT_FOUND)
        origin = wxDisplay(display).GetGeometry().GetTopLeft();
    wxPoint at(origin.x + counter * 30 + 50, origin.y + counter * 30 + 50);
    if (display != wxNOT_FOUND) {
        const wxRect area = wxDisplay(display).GetClientArea();
        const wxSize size(std::min(window->GetSize().x, area.width),
                          std::min(window->GetSize().y, area.height));
        window->SetSize(size);
        at.x = std::max(area.x, std::min(at.x, area.x + area.width - size.x));
        at.y = std::max(area.y, std::min(at.y, area.y + area.height - size.y));
    }
    window->Move(at);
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
