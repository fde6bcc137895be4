#pragma once

class wxWindow;

// Placing new top-level windows on the displays. GUI thread only.
namespace gui {

// Moves `window` to the next step of a cascade from the top-left corner of `reference` where it
// is on screen (else of the display that shows it; the screen's origin when there is none): 50
// pixels in, then 30 more per step, kept inside the work area of that display (shrunk to it when
// larger);
// `counter` (the caller's, one per kind of window) goes round from 0 to `maximum`.
void PlaceCascaded(wxWindow* window, const wxWindow* reference, int& counter, int maximum);

// Moves the popup just below its parent, left edges aligned, then pulls it back inside the
// parent's display where its right or bottom edge would leave it, and gives it the focus. A
// popup without a parent stays where it is and only gets the focus.
void FitWindowOnDisplay(wxWindow* popup);

}  // namespace gui
