#pragma once

class wxWindow;

namespace gui {

// Places a top-level window over the middle of its parent's top-level window, or of the
// program's main window when it has no parent (of the primary display's work area when neither
// is on screen), kept inside the work area of the display that shows that window. A window
// larger than the work area is shrunk to it; a dialog whose content cannot shrink that far gets
// its content in a scrolled area with its OK, Cancel and other standard buttons below it, so
// they stay in reach on a small or scaled screen. Uses the window's current size, so call it
// once the window has its final size.
void CentreOnActiveDisplay(wxWindow* window);

}  // namespace gui
