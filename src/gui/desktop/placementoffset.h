#pragma once

#include <wx/gdicmn.h>

class wxTopLevelWindow;

namespace gui {

// What the window manager adds to the position a window was moved to before it showed: some
// managers place the frame's corner there and the toolkit reads back the client area's, others
// the reverse, so a position read back and stored again would creep by the title bar at every
// start. The offset is measured from the moves the manager makes once the window shows until it
// activates it, and forgotten with the window. GUI thread only.
class PlacementOffset {
public:
    // The window was moved to `requested` before it shows; measures what the manager adds.
    static void Watch(wxTopLevelWindow* window, const wxPoint& requested);
    // What the manager added to the window's requested position; none while nothing was
    // measured (no manager moved it, or it was never watched).
    static wxPoint Of(const wxTopLevelWindow* window);
};

}  // namespace gui
