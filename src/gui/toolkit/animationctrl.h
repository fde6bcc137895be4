#pragma once

#include <cstddef>
#include <vector>

#include <wx/bitmap.h>
#include <wx/timer.h>
#include <wx/window.h>

class wxAnimation;
class wxPaintEvent;
class wxTimerEvent;

namespace gui {

// Plays an animation's frames over and over in a window of the frames' logical size. Frames made
// at `scale` times that size (for a screen scaled by two) show with a screen pixel for each of
// their own instead of being enlarged from a plain-size picture. While stopped it shows the first
// frame. GUI thread only.
class AnimationCtrl : public wxWindow {
public:
    AnimationCtrl(wxWindow* parent, wxWindowID id, const wxAnimation& animation, double scale);

    void Play();
    void Stop();
    bool IsPlaying() const { return timer_.IsRunning(); }
    // The frames as read, marked with their scale; none when the animation could not be read.
    const std::vector<wxBitmap>& GetFrames() const { return frames_; }
    std::size_t GetCurrentFrame() const { return current_; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnTimer(wxTimerEvent& event);
    int DelayOf(std::size_t frame) const;

    std::vector<wxBitmap> frames_;
    std::vector<int> delays_;
    std::size_t current_ = 0;
    wxTimer timer_;
};

}  // namespace gui
