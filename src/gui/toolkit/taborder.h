#pragma once

class wxWindow;

namespace gui {

// Makes the parent's Tab chain follow a change of whether `window` takes the keyboard focus.
// wxGTK builds a parent's chain from the children that accepted the focus when it was built, so
// the chain is marked for rebuilding by putting the window back at its own place in the order.
void RefreshTabOrder(wxWindow* window);

}  // namespace gui
