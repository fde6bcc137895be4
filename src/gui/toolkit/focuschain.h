#pragma once

class wxWindow;

namespace gui {

// Moves the keyboard focus from a list to the control after it (before it when `forward` is
// false) in its top-level window, the list standing for all its rows. GTK moves the focus along
// its own chain, which would step through every row and its controls; a list is left instead
// for the next window of the top-level window's tree (in creation order) that takes the focus
// from the keyboard (a tool bar whose tools Tab reaches among them), going round at the ends.
void MoveFocusPast(wxWindow* list, bool forward);

}  // namespace gui
