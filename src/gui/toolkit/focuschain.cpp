#include "toolkit/focuschain.h"

#include <algorithm>
#include <vector>

#include <wx/toplevel.h>
#include <wx/window.h>

namespace gui {

namespace {

// The windows below `window` that Tab stops at, in creation order, `list` for all of its own.
void CollectFocusChain(wxWindow* window, const wxWindow* list, std::vector<wxWindow*>& chain) {
    for (wxWindow* child : window->GetChildren()) {
        if (child->IsTopLevel() || !child->IsShown() || !child->IsEnabled()) continue;
        if (child == list) {
            chain.push_back(child);
            continue;
        }
        if (!child->GetChildren().empty())
            CollectFocusChain(child, list, chain);
        else if (child->CanAcceptFocusFromKeyboard())
            chain.push_back(child);
    }
}

}  // namespace

void MoveFocusPast(wxWindow* list, bool forward) {
    std::vector<wxWindow*> chain;
    CollectFocusChain(wxGetTopLevelParent(list), list, chain);
    if (chain.empty()) return;
    const auto at = std::find(chain.begin(), chain.end(), list);
    const size_t n = chain.size();
    const size_t from = static_cast<size_t>(at - chain.begin());
    for (size_t step = 1; step < n; ++step) {
        wxWindow* next = chain[(forward ? from + step : from + n - step) % n];
        if (next == list) continue;
        next->SetFocusFromKbd();
        return;
    }
}

}  // namespace gui
