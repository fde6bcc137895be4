#include "gui/desktop/placementoffset.h"

#include <unordered_map>

#include <wx/toplevel.h>

namespace gui {

namespace {

struct Placement {
    wxPoint requested;
    wxPoint offset;
    bool measured = false;
    bool settled = false;
};

std::unordered_map<const wxTopLevelWindow*, Placement>& Placements() {
    static std::unordered_map<const wxTopLevelWindow*, Placement> placements;
    return placements;
}

}  // namespace

void PlacementOffset::Watch(wxTopLevelWindow* window, const wxPoint& requested) {
    const bool watched = Placements().contains(window);
    Placements()[window] = Placement{requested, {}, false};
    if (watched) return;
    // The manager may move the window more than once while it frames and places it; it is done
    // when it activates the window, before the user can move it.
    window->Bind(wxEVT_MOVE, [window](wxMoveEvent& event) {
        event.Skip();
        const auto found = Placements().find(window);
        if (found == Placements().end() || found->second.settled || !window->IsShown()) return;
        found->second.offset = window->GetPosition() - found->second.requested;
        found->second.measured = true;
    });
    window->Bind(wxEVT_ACTIVATE, [window](wxActivateEvent& event) {
        event.Skip();
        const auto found = Placements().find(window);
        if (found != Placements().end() && event.GetActive()) found->second.settled = true;
    });
    window->Bind(wxEVT_DESTROY, [window](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() == window) Placements().erase(window);
    });
}

wxPoint PlacementOffset::Of(const wxTopLevelWindow* window) {
    const auto found = Placements().find(window);
    return found != Placements().end() && found->second.measured ? found->second.offset : wxPoint();
}

}  // namespace gui
