#pragma once

class wxTopLevelWindow;

namespace gui {

// Makes Escape close `window` as its title bar's close box does (through its close event, so
// the window's own closing rules run), from whichever of its controls holds the focus. A label
// being edited in place keeps its Escape, which takes the edit back, and a key with a modifier
// is left alone.
void CloseOnEscape(wxTopLevelWindow& window);

}  // namespace gui
