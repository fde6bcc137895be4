#pragma once

#include <memory>

#include "engine/history/historyitem.h"
#include "toolkit/bitmapbuttonex.h"

namespace gui {

// The compact media button in a voicemail, recording or fax row's header: the item's kind while
// idle, the pause look while it plays, the play look while paused, nothing while disabled. The
// row decides the state from the player's notifications. A child window of its row; GUI thread.
class MediaPlayButton : public wxBitmapButtonEx {
public:
    enum State {
        MEDIA_BUTTON_DISABLED = 0,
        MEDIA_BUTTON_IDLE = 1,
        MEDIA_BUTTON_PLAYING = 2,
        MEDIA_BUTTON_PAUSED = 3,
    };

    // Without an item it waits for one with the voicemail look (a row window's button is made
    // with the window, before the row shows its first media item).
    MediaPlayButton(wxWindow* parent, std::shared_ptr<mdl::commhist::HistoryItem> item);

    // Hands the button on to another item, as rows of a virtual list are: the look of the
    // item's kind when it differs from the last item's; the state stays until it is set.
    void SetItem(std::shared_ptr<mdl::commhist::HistoryItem> item);
    void SetState(State state);
    State GetState() const { return state_; }
    const std::shared_ptr<mdl::commhist::HistoryItem>& GetItem() const { return item_; }

private:
    // Normal, hover, pressed and focus images.
    void ShowLook(const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed,
                  const wchar_t* focus);
    void ShowKindLook();

    std::shared_ptr<mdl::commhist::HistoryItem> item_;
    State state_ = MEDIA_BUTTON_DISABLED;
};

}  // namespace gui
