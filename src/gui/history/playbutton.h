#pragma once

#include <memory>

#include "history/throbbertimer.h"
#include "toolkit/bitmapbuttonex.h"

namespace gui {

// The inline player's play/pause button; while the item's media downloads it shows a throbber
// in place of the play look until its panel calls SetPlaying again.
// A child window of its panel; GUI thread only.
class PlayButton : public wxBitmapButtonEx {
public:
    explicit PlayButton(wxWindow* parent);
    ~PlayButton() override;
    PlayButton(const PlayButton&) = delete;
    PlayButton& operator=(const PlayButton&) = delete;

    // The pause look ("Pause") or the play look ("Click to start playing"), shown at once unless
    // the throbber runs, else when it stops.
    void SetPlaying(bool playing);
    bool IsPlaying() const { return playing_; }
    void StartThrobber();
    void StopThrobber();
    // The throbber frame shown (1 to 12); 0 when none runs.
    int GetFrame() const { return throbber_ ? throbber_->GetFrame() : 0; }

private:
    void ShowPlayLook();
    void ShowFrame(int frame);

    std::unique_ptr<ThrobberTimer> throbber_;  // none unless downloading
    bool playing_ = false;
};

}  // namespace gui
