#include "toolkit/centreonactivedisplay.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/window.h>

namespace gui {

namespace {

// The top-level window the window opens over: its parent's, or the program's main window for a
// window without parent; none when that is not on screen.
const wxWindow* ShownParent(const wxWindow* window) {
    const wxWindow* parent = window->GetParent();
    if (parent == nullptr && wxTheApp != nullptr) parent = wxTheApp->GetTopWindow();
    if (parent == nullptr || parent == window) return nullptr;
    parent = wxGetTopLevelParent(const_cast<wxWindow*>(parent));
    return parent != nullptr && parent->IsShownOnScreen() ? parent : nullptr;
}

wxRect WorkArea(const wxWindow* parent) {
    const int index = parent != nullptr ? wxDisplay::GetFromWindow(parent) : wxNOT_FOUND;
    return wxDisplay(index != wxNOT_FOUND ? static_cast<unsigned>(index) : 0u).GetClientArea();
}

// Shrinks the window (its frame included) to `area`. A dialog whose content cannot shrink that
// far first moves its content into a scrolled area and keeps its standard buttons below it.
void FitInto(wxWindow* window, const wxRect& area) {
    const wxSize size = window->GetSize();
    // A window that was fitted to the screen may still hold more than the screen shows. Only
    // height counts there: the width a sizer asks for counts text fields at the length of their
    // text, more than the window needs.
    const bool tooTall =
        window->GetSizer() != nullptr &&
        window->GetSizer()->GetMinSize().y + size.y - window->GetClientSize().y > area.height;
    if (size.x <= area.width && size.y <= area.height && !tooTall) return;
    auto* dialog = wxDynamicCast(window, wxDialog);
    if (dialog != nullptr && tooTall) {
        dialog->SetLayoutAdaptationLevel(wxDIALOG_ADAPTATION_LOOSE_BUTTONS);
        dialog->DoLayoutAdaptation();
    }
    // The fitted size replaces the larger minimum the content (or its scrolled area) set: the
    // toolkit would otherwise enlarge the window again when it is shown.
    const wxSize fitted(std::min(size.x, area.width), std::min(size.y, area.height));
    window->SetSizeHints(fitted);
    window->SetSize(fitted);
    window->Layout();
}

// The start of a span of `length` centred over [over, over + overLength), kept inside
// [start, start + room) as far as it fits.
int Centred(int over, int overLength, int length, int start, int room) {
    const int centred = over + overLength / 2 - length / 2;
    return std::max(start, std::min(centred, start + room - length));
}

}  // namespace

void CentreOnActiveDisplay(wxWindow* window) {
    const wxWindow* parent = ShownParent(window);
    const wxRect area = WorkArea(parent);
    FitInto(window, area);
    const wxRect over = parent != nullptr ? parent->GetScreenRect() : area;
    const wxSize size = window->GetSize();
    window->Move(Centred(over.x, over.width, size.x, area.x, area.width),
                 Centred(over.y, over.height, size.y, area.y, area.height));
}

}  // namespace gui
