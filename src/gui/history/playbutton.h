#pragma once

#include <memory>

#include "toolkit/bitmapbuttonex.h"

namespace mdl {
class AsyncExec;
}

namespace gui {

// The inline player's play/pause button; while the item's media downloads it shows a throbber
// (12 frames, one every 41 ms) in place of the play look until its panel calls SetPlaying again.
// A child window of its panel; GUI thread only.
class PlayButton : public wxBitmapButtonEx {
public:
    static constexpr int kFrames = 12;
    static constexpr int kFrameMs = 41;

    explicit PlayButton(wxWindow* parent);
    ~PlayButton() override;
    PlayButton(const PlayButton&) = delete;
    PlayButton& operator=(const PlayButton&) = delete;

    // The pause look ("Pause") or the play look ("Click to start playing"); ends the throbber.
    void SetPlaying(bool playing);
    bool IsPlaying() const { return playing_; }
    void StartThrobber();
    // The throbber frame shown (1 to 12); 0 when none runs.
    int GetFrame() const { return throbberTimer_ ? frame_ : 0; }

private:
    void OnThrobberTick(int frame);
    void ShowLook(const wchar_t* base);
    void ShowFrame(int frame);

    std::unique_ptr<mdl::AsyncExec> throbberTimer_;
    bool playing_ = false;
    int frame_ = 1;
};

}  // namespace gui
