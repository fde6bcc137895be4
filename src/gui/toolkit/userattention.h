#pragma once

class wxTopLevelWindow;

namespace gui {

// Draws the user's attention to a window until told to stop: the window manager marks it urgent
// (its task-bar entry flashes or is highlighted). Destroying this object leaves a running request
// alone. GUI thread only; the window must outlive it.
class UserAttention {
public:
    explicit UserAttention(wxTopLevelWindow* window);

    void StartFlashing();
    void StopFlashing();
    bool IsFlashing() const { return flashing_; }

private:
    wxTopLevelWindow* window_;
    bool flashing_ = false;
};

}  // namespace gui
