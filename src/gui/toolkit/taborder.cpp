#include "toolkit/taborder.h"

#include <wx/window.h>

namespace gui {

void RefreshTabOrder(wxWindow* window) {
    wxWindow* parent = window->GetParent();
    if (!parent) return;
    const auto self = parent->GetChildren().Find(window);
    if (!self) return;
    if (self->GetPrevious())
        window->MoveAfterInTabOrder(self->GetPrevious()->GetData());
    else if (self->GetNext())
        window->MoveBeforeInTabOrder(self->GetNext()->GetData());
}

}  // namespace gui
