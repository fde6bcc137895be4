#pragma once

class wxWindow;

namespace gui {

// Scope guard that suspends the repainting of a window (and its children) during a batch of
// changes, so it is repainted once afterwards. Guards nest; the window must outlive the guard.
class WindowFreezer {
public:
    // `thawCompletely`: at the end, thaw until the window is no longer frozen, also undoing
    // freezes others took; otherwise undo exactly this guard's freeze.
    explicit WindowFreezer(wxWindow* window, bool thawCompletely = false);
    ~WindowFreezer();
    WindowFreezer(const WindowFreezer&) = delete;
    WindowFreezer& operator=(const WindowFreezer&) = delete;

private:
    wxWindow* window_;
    bool thawCompletely_;
};

}  // namespace gui
