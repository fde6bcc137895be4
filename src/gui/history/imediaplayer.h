#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <boost/signals2/connection.hpp>

#include "engine/history/historyitem.h"

namespace gui {

// The one player of the history tab, shared by the list, its rows and their inline media
// controls. It holds at most one item (the current item); every operation names the item it is
// meant for and acts only when that is the current item object, and asking about another item
// gives a neutral answer. GUI thread only.
class IMediaPlayer {
public:
    enum PlayerState { PLAYER_STOPPED = 0, PLAYER_PAUSED = 1, PLAYER_PLAYING = 2 };

    using ItemPtr = std::shared_ptr<mdl::commhist::HistoryItem>;
    using ItemSlot = std::function<void(const ItemPtr& item)>;

    virtual ~IMediaPlayer() = default;

    // False when this machine cannot play audio (no player back end); callers ask first.
    virtual bool IsAvailable() = 0;
    // Starts loading the item's cached media and plays it once loaded, or resumes the current
    // item; false when the item has no playable media or the load could not start. A media file
    // that turns out undecodable is reported later on the load-failed signal.
    virtual bool Play(const ItemPtr& item) = 0;
    virtual bool Pause(const ItemPtr& item) = 0;
    virtual void Stop(const ItemPtr& item) = 0;
    virtual void Seek(const ItemPtr& item, std::int32_t seconds) = 0;
    // [ms] -1 for an item that is not current.
    virtual std::int64_t GetPosition(const ItemPtr& item) = 0;
    // [ms] 0 for an item that is not current.
    virtual std::int64_t GetLength(const ItemPtr& item) = 0;
    virtual PlayerState GetState(const ItemPtr& item) = 0;
    virtual ItemPtr GetCurrentItem() = 0;
    // Raised on every change of the item concerned, and once a second while an item is loaded.
    virtual boost::signals2::connection ConnectStateChanged(ItemSlot slot) = 0;
    // Raised when an item's media could not be decoded before playback began; the item is no
    // longer current by then.
    virtual boost::signals2::connection ConnectLoadFailed(ItemSlot slot) = 0;
};

}  // namespace gui
