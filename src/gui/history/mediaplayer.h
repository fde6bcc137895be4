#pragma once

#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/core/ilocalcallmanager.h"
#include "engine/history/icommhistorymanager.h"
#include "history/imediaplayer.h"

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;

namespace mdl {
class AsyncExec;
class IVcardCache;
}  // namespace mdl

namespace gui {

// Plays voicemail and recording items from the account's media cache through a GStreamer
// playbin (audio only), its bus watched on the GUI loop. GStreamer starts when the player is
// first asked whether it can play or to play: its start loads and scans its plugins, megabytes
// a session that plays nothing never needs. Loading is asynchronous: a file that
// cannot be decoded before playback begins ends the item and raises load-failed; the end of the
// media pauses the pipeline, so the item answers PLAYER_STOPPED and a seek rewinds it without
// playing. A call created on the account pauses the item; the item's removal from the history
// service stops it. Made once by the history panel, which hands it out as IMediaPlayer; the
// services it is given outlive it. GUI thread only.
class MediaPlayer : public IMediaPlayer {
public:
    MediaPlayer(mdl::ICommHistoryManager& history, mdl::IVcardCache& cache,
                mdl::ILocalCallManager* calls);
    ~MediaPlayer() override;
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    // The text the user sees when IsAvailable answers false.
    static const wchar_t* const kUnavailableText;

    bool IsAvailable() override { return Pipeline() != nullptr; }
    bool Play(const ItemPtr& item) override;
    bool Pause(const ItemPtr& item) override;
    void Stop(const ItemPtr& item) override;
    void Seek(const ItemPtr& item, std::int32_t seconds) override;
    std::int64_t GetPosition(const ItemPtr& item) override;
    std::int64_t GetLength(const ItemPtr& item) override;
    PlayerState GetState(const ItemPtr& item) override;
    ItemPtr GetCurrentItem() override { return current_; }
    boost::signals2::connection ConnectStateChanged(ItemSlot slot) override;
    boost::signals2::connection ConnectLoadFailed(ItemSlot slot) override;

private:
    bool IsCurrent(const ItemPtr& item) const { return item && item == current_; }
    // The playbin, made with its bus watch on the first call; none when playback is unavailable.
    GstElement* Pipeline();
    bool Load(const std::wstring& path);
    // Puts the pipeline to rest and forgets the current item.
    void Unload();
    void OnStartTimer();
    void OnProgressTimer();
    void OnCallCreated();
    void OnHistoryItemsChanged(const mdl::ICommHistoryManager::ItemList& removed);
    void OnBusMessage(GstMessage* message);
    static int BusWatch(GstBus* bus, GstMessage* message, void* self);

    mdl::ICommHistoryManager& history_;
    mdl::IVcardCache& cache_;
    GstElement* pipeline_ = nullptr;  // owned; none when playback is unavailable
    bool pipelineTried_ = false;      // Pipeline() has tried to make it
    unsigned busWatch_ = 0;           // GLib source id
    ItemPtr current_;
    PlayerState wanted_ = PLAYER_STOPPED;  // what the current item was last asked to do
    bool atEnd_ = false;                   // the current item played to its end
    bool prerolled_ = false;               // the current item's media decoded its first data
    boost::signals2::signal<void(const ItemPtr&)> stateChanged_;
    boost::signals2::signal<void(const ItemPtr&)> loadFailed_;
    std::unique_ptr<mdl::AsyncExec> startTimer_;
    std::unique_ptr<mdl::AsyncExec> progressTimer_;
    boost::signals2::scoped_connection itemsChangedConnection_;
    mdl::ILocalCallManager::Connection callCreatedConnection_;
};

}  // namespace gui
