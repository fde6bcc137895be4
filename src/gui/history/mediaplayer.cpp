/*
 * Plays one voicemail or recording at a time through a GStreamer playbin pipeline built on first
 * use. Play loads the cached file paused, a one-shot timer then sets it playing, and a repeating
 * timer raises stateChanged_ so that listeners read position and state again. wanted_ holds the
 * state asked for, not the one GStreamer reports, and atEnd_ overrides it once the stream has
 * ended. What GStreamer finds while decoding comes back through BusWatch to OnBusMessage on the
 * GUI loop.
 */
#include "history/mediaplayer.h"

#include <initializer_list>

#include <gst/gst.h>

#include "engine/core/ivcardcache.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"

namespace gui {

namespace {

orlisk::LogChannel g_playerChannel(L"gui");

constexpr int kStartDelayMs = 350;
constexpr int kProgressMs = 1000;
// playbin's "flags": audio and software volume only, so no video or subtitle chain is built.
constexpr unsigned kAudioOnlyFlags = (1u << 1) | (1u << 4);

bool HasElement(const char* name) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory) return false;
    // The find hands over a reference; only the factory's presence matters, so it is given back at
    // once.
    gst_object_unref(factory);
    return true;
}

// playbin, the WAV demuxer and a sink that reaches a sound server; without one of them nothing
// the history holds could be heard.
bool HasPlaybackElements() {
    for (const char* name : {"playbin", "wavparse"}) {
        if (!HasElement(name)) {
            ORLISK_LOG(g_playerChannel, orlisk::sev::error)
                << L"MediaPlayer: GStreamer element missing: " << name;
            return false;
        }
    }
    if (HasElement("pulsesink") || HasElement("alsasink")) return true;
    ORLISK_LOG(g_playerChannel, orlisk::sev::error) << L"MediaPlayer: no GStreamer audio sink";
    return false;
}

GstElement* MakePipeline() {
    GError* error = nullptr;
    // Unlike gst_init, which ends the program when it fails, this reports the failure. It must
    // come before the element checks, which need the registry it loads.
    if (!gst_init_check(nullptr, nullptr, &error)) {
        ORLISK_LOG(g_playerChannel, orlisk::sev::error)
            << L"MediaPlayer: GStreamer did not start: "
            << orlisk::Utf8ToWideString(error ? error->message : "");
        g_clear_error(&error);
        return nullptr;
    }
    if (!HasPlaybackElements()) return nullptr;
    GstElement* pipeline = gst_element_factory_make("playbin", "historyplayer");
    if (!pipeline) return nullptr;
    // A new element has a floating reference; sinking it makes the player the owner, and the
    // destructor's unref is its counterpart.
    gst_object_ref_sink(pipeline);
    g_object_set(pipeline, "flags", kAudioOnlyFlags, nullptr);
    return pipeline;
}

}  // namespace

const wchar_t* const MediaPlayer::kUnavailableText =
    L"Audio playback needs the GStreamer plugins. Please install them and relaunch this "
    L"application.";

MediaPlayer::MediaPlayer(mdl::ICommHistoryManager& history, mdl::IVcardCache& cache,
                         mdl::ILocalCallManager* calls)
    : history_(history), cache_(cache) {
    itemsChangedConnection_ = history_.ConnectItemsChanged(
        [this](const auto&, const auto& removed, const auto&) { OnHistoryItemsChanged(removed); });
    if (calls) {
        callCreatedConnection_ =
            calls->ConnectCallCreated([this](const auto&) { OnCallCreated(); });
    }
}

GstElement* MediaPlayer::Pipeline() {
    if (pipelineTried_) return pipeline_;
    // Set before the attempt, so that a failed build is neither repeated nor logged again on later
    // calls.
    pipelineTried_ = true;
    pipeline_ = MakePipeline();
    if (pipeline_) {
        GstBus* bus = gst_element_get_bus(pipeline_);
        // The watch runs on the thread-default main context: the GUI loop.
        busWatch_ =
            gst_bus_add_watch(bus, reinterpret_cast<GstBusFunc>(&MediaPlayer::BusWatch), this);
        // gst_element_get_bus gave a reference of its own; the pipeline keeps the bus alive.
        gst_object_unref(bus);
    }
    return pipeline_;
}

MediaPlayer::~MediaPlayer() {
    startTimer_.reset();
    progressTimer_.reset();
    if (!pipeline_) return;
    // The watch carries a bare pointer to this player, so it goes before the pipeline. GStreamer
    // requires an element to be in the NULL state before its last reference is dropped.
    if (busWatch_) g_source_remove(busWatch_);
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
}

bool MediaPlayer::Play(const ItemPtr& item) {
    using mdl::commhist::HistoryItem;
    if (!item ||
        (item->itemType != HistoryItem::VOICEMAIL && item->itemType != HistoryItem::RECORDING)) {
        return false;
    }
    if (!Pipeline() || !cache_.HasVoicemail(item->itemId)) {
        ORLISK_LOG(g_playerChannel, orlisk::sev::info)
            << L"MediaPlayer::Play: nothing to play for item " << item->itemId;
        return false;
    }
    if (IsCurrent(item)) {
        // The end is known from the end-of-stream flag or from the times: 12000 of 12000 ms starts
        // over. A length of 0 means unknown and must not count, as 0 >= 0 would.
        const std::int64_t length = GetLength(item);
        // From the end, the stream starts over from a rested pipeline: a flushing seek just
        // before PLAYING now and then left the pipeline paused at the start for good.
        if (atEnd_ || (length > 0 && GetPosition(item) >= length)) {
            gst_element_set_state(pipeline_, GST_STATE_READY);
        }
        atEnd_ = false;
        wanted_ = PLAYER_PLAYING;
        // The next progress tick tells the panels.
        return gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }
    if (current_) {
        const ItemPtr previous = current_;
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        wanted_ = PLAYER_STOPPED;
        // Raised while current_ is still the previous item, so a listener asking for its state
        // gets stopped from wanted_.
        stateChanged_(previous);
    }
    // On failure Unload also clears current_, which may still name the previous item.
    if (!Load(cache_.GetVoicemailPath(item->itemId))) {
        Unload();
        return false;
    }
    current_ = item;
    wanted_ = PLAYER_PAUSED;
    atEnd_ = false;
    // Load has already set the pipeline going, but its messages are delivered by the main loop
    // after this method returns, so the reset cannot wipe out this item's own preroll.
    prerolled_ = false;
    // Until this fires, 350 ms after the load, GetState answers paused.
    startTimer_ = std::make_unique<mdl::AsyncExec>([this] { OnStartTimer(); }, kStartDelayMs, true);
    progressTimer_ =
        std::make_unique<mdl::AsyncExec>([this] { OnProgressTimer(); }, kProgressMs, false);
    return true;
}

bool MediaPlayer::Load(const std::wstring& path) {
    // playbin takes a new uri only while it is below PAUSED, so the earlier stream is shut down
    // first.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(orlisk::ToNarrowString(path).c_str(), nullptr, &error);
    if (!uri) {
        ORLISK_LOG(g_playerChannel, orlisk::sev::error)
            << L"MediaPlayer::Load: no URI for " << path << L": "
            << orlisk::Utf8ToWideString(error ? error->message : "");
        g_clear_error(&error);
        return false;
    }
    // The property keeps its own copy of the string, so uri can be freed right after.
    g_object_set(pipeline_, "uri", uri, nullptr);
    g_free(uri);
    // Decoding goes on in GStreamer's threads; what it finds arrives on the bus.
    return gst_element_set_state(pipeline_, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

// Raises no signal, which is left to the callers, and leaves the timers alone: their next tick
// finds current_ empty and ends the progress timer.
void MediaPlayer::Unload() {
    if (pipeline_) gst_element_set_state(pipeline_, GST_STATE_NULL);
    current_.reset();
    wanted_ = PLAYER_STOPPED;
    atEnd_ = false;
}

bool MediaPlayer::Pause(const ItemPtr& item) {
    if (!IsCurrent(item)) return false;
    // A change still under way counts as paused; only an outright failure gives false.
    const bool paused =
        gst_element_set_state(pipeline_, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
    wanted_ = PLAYER_PAUSED;
    stateChanged_(item);
    return paused;
}

void MediaPlayer::Stop(const ItemPtr& item) {
    if (!IsCurrent(item)) return;
    // Keeps the item alive and comparable while listeners run, even when the argument refers to
    // current_ itself.
    const ItemPtr stopped = item;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    wanted_ = PLAYER_STOPPED;
    stateChanged_(stopped);
    // A listener may have started another item meanwhile.
    if (current_ == stopped) Unload();
}

void MediaPlayer::Seek(const ItemPtr& item, std::int32_t seconds) {
    if (!IsCurrent(item)) return;
    // Flushing drops the data already queued, so the jump is heard at once; accurate seeks the
    // exact time rather than a nearby convenient point.
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    // GStreamer counts in nanoseconds: 90 seconds become 90,000,000,000, which needs 64 bits.
    if (!gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, flags,
                                 static_cast<gint64>(seconds) * GST_SECOND)) {
        ORLISK_LOG(g_playerChannel, orlisk::sev::info)
            << L"MediaPlayer::Seek: refused for item " << item->itemId << L" at " << seconds;
    }
}

std::int64_t MediaPlayer::GetPosition(const ItemPtr& item) {
    if (!IsCurrent(item)) return -1;
    gint64 position = 0;
    // A query the pipeline cannot answer yet gives 0, apart from the -1 of an item that is not
    // current.
    if (!gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position)) return 0;
    // Nanoseconds to milliseconds: 2,500,000,000 gives 2500.
    return position / GST_MSECOND;
}

std::int64_t MediaPlayer::GetLength(const ItemPtr& item) {
    if (!IsCurrent(item)) return 0;
    gint64 length = 0;
    if (!gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &length)) return 0;
    return length / GST_MSECOND;
}

IMediaPlayer::PlayerState MediaPlayer::GetState(const ItemPtr& item) {
    // After the end wanted_ may still say playing while the pipeline rests paused, so atEnd_ has
    // to win.
    if (!IsCurrent(item) || atEnd_) return PLAYER_STOPPED;
    return wanted_;
}

boost::signals2::connection MediaPlayer::ConnectStateChanged(ItemSlot slot) {
    return stateChanged_.connect(std::move(slot));
}

boost::signals2::connection MediaPlayer::ConnectLoadFailed(ItemSlot slot) {
    return loadFailed_.connect(std::move(slot));
}

void MediaPlayer::OnStartTimer() {
    if (!current_) {
        progressTimer_.reset();
        return;
    }
    // A copy held across the signal, since a listener may stop or replace the item and so reset
    // current_.
    const ItemPtr item = current_;
    wanted_ = PLAYER_PLAYING;
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    stateChanged_(item);
}

void MediaPlayer::OnProgressTimer() {
    if (!current_) {
        progressTimer_.reset();  // ends its own ticking until the next load
        return;
    }
    const ItemPtr item = current_;
    stateChanged_(item);
}

void MediaPlayer::OnCallCreated() {
    // Paused rather than stopped: the item stays current, and Play resumes it where it was.
    if (current_) Pause(current_);
}

void MediaPlayer::OnHistoryItemsChanged(const mdl::ICommHistoryManager::ItemList& removed) {
    if (!current_) return;
    for (const auto& item : removed) {
        // A deletion still on its way to the server leaves the item in the service: it plays on.
        if (item && item->itemId == current_->itemId && !history_.GetItem(item->itemId)) {
            Stop(item);
            return;
        }
    }
}

int MediaPlayer::BusWatch(GstBus*, GstMessage* message, void* self) {
    static_cast<MediaPlayer*>(self)->OnBusMessage(message);
    // Any other answer would remove the watch after its first message.
    return G_SOURCE_CONTINUE;
}

void MediaPlayer::OnBusMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
        // Prerolling has finished, so the file could be decoded; a later error counts as a stop,
        // not as a failed load.
        case GST_MESSAGE_ASYNC_DONE: prerolled_ = true; break;
        case GST_MESSAGE_EOS:
            if (!current_) break;
            // Paused at the end, so that a seek rewinds without playing on.
            gst_element_set_state(pipeline_, GST_STATE_PAUSED);
            // Set before the signal, so that listeners asking for the state get stopped.
            atEnd_ = true;
            stateChanged_(ItemPtr(current_));
            break;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            // The text is copied out before the error that owns it is freed.
            const std::wstring text = orlisk::Utf8ToWideString(error ? error->message : "");
            g_clear_error(&error);
            if (!current_) break;
            const ItemPtr item = current_;
            // Read now, because a listener of stateChanged_ may start another item and Play resets
            // prerolled_.
            const bool beforePlayback = !prerolled_;
            ORLISK_LOG(g_playerChannel, orlisk::sev::error)
                << L"MediaPlayer: item " << item->itemId
                << (beforePlayback ? L" could not be loaded: " : L" stopped: ") << text;
            // Unlike in Stop, the unload comes before the signals: listeners find no current item,
            // and one that starts another is not undone.
            Unload();
            stateChanged_(item);
            if (beforePlayback) loadFailed_(item);
            break;
        }
        default: break;
    }
}

}  // namespace gui
