#pragma once

class wxWindow;

namespace gui {

// Moves a top-level window (keeping its size) to the middle of the display that shows its
// parent, or of the primary display's work area when it has no parent on a display. Uses the
// window's current size, so call it once the window has its final size.
void CentreOnActiveDisplay(wxWindow* window);

}  // namespace gui
