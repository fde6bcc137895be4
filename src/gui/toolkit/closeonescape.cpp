#include "toolkit/closeonescape.h"

#include <wx/toplevel.h>

#include "toolkit/texteditcontrol.h"

namespace gui {

namespace {

// Whether the focused window sits in a label being edited in place.
bool IsEditingInPlace(const wxWindow* focused, const wxWindow* top) {
    for (const wxWindow* window = focused; window != nullptr && window != top;
         window = window->GetParent()) {
        const auto* label = dynamic_cast<const TextEditControl*>(window);
        if (label != nullptr && label->IsEditing()) return true;
    }
    return false;
}

}  // namespace

void CloseOnEscape(wxTopLevelWindow& window) {
    window.Bind(wxEVT_CHAR_HOOK, [&window](wxKeyEvent& event) {
        if (event.GetKeyCode() != WXK_ESCAPE || event.GetModifiers() != wxMOD_NONE ||
            IsEditingInPlace(wxWindow::FindFocus(), &window)) {
            event.Skip();
            return;
        }
        window.Close();
    });
}

}  // namespace gui
