#pragma once

#include <functional>
#include <memory>

#include <wx/panel.h>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/history/icommhistorymanager.h"
#include "history/historyservices.h"
#include "history/imediaplayer.h"
#include "history/playerstrip.h"

class wxBoxSizer;
class wxCommandEvent;
class wxPaintEvent;
class wxScrollEvent;
class wxSizeEvent;
class wxSlider;
class wxStaticText;

namespace gui {

class PlayButton;

// The inline player of a voicemail or recording row: play/pause, elapsed time, position slider
// and length on the player's strip. A click on an item whose media is not cached asks the
// history service for it (the button throbs meanwhile) and plays it once it arrives; media that
// cannot be decoded lead to the offer to download it again, a failed download to a status card.
// It drives the tab's shared player. A child window of its row. GUI thread only.
class MediaPlayerPanel : public wxPanel {
public:
    using ItemPtr = IMediaPlayer::ItemPtr;

    MediaPlayerPanel(wxWindow* parent, std::shared_ptr<IMediaPlayer> player, ItemPtr item,
                     const HistoryServices& services);
    ~MediaPlayerPanel() override;
    MediaPlayerPanel(const MediaPlayerPanel&) = delete;
    MediaPlayerPanel& operator=(const MediaPlayerPanel&) = delete;

    // What a click on the play button does; the row's header button runs it too.
    void OnButtonClicked(wxCommandEvent& event);
    void StartDownload();
    void UpdateDisplay(IMediaPlayer::PlayerState state);

    virtual boost::signals2::connection ConnectClicked(std::function<void()> slot);
    virtual boost::signals2::connection ConnectPositionReleased(std::function<void(int)> slot);

    // "%2i:%02i" of whole minutes and seconds: a blank pads the minutes to two places.
    static wxString FormatTime(std::int64_t milliseconds);

private:
    void OnDataDownloaded(const ItemPtr& done, int transferCode, long status);
    void OnPlayerStateChanged(const ItemPtr& changed);
    void OnSliderTrack(wxScrollEvent& event);
    void OnSliderRelease(wxScrollEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void ConnectPlayer();
    // The slider's place as whole seconds into the item.
    int SliderSeconds() const;
    // "voicemail" or "recording", and who it came from.
    wxString KindText() const;
    wxString PartyText() const;
    void AskToDownloadAgain();
    void ShowDownloadFailure(long status);

    std::shared_ptr<IMediaPlayer> player_;
    ItemPtr item_;
    mdl::ICommHistoryManager& history_;
    mdl::IVcardCache& cache_;
    boost::weak_ptr<mdl::IZiruDerManager> cards_;
    wxBoxSizer* mainSizer_ = nullptr;
    wxBoxSizer* controlSizer_ = nullptr;
    wxBoxSizer* sliderSizer_ = nullptr;
    wxSlider* slider_ = nullptr;
    bool dragging_ = false;
    PlayButton* playButton_ = nullptr;
    wxStaticText* elapsedText_ = nullptr;
    wxStaticText* lengthText_ = nullptr;
    PlayerStrip strip_;
    boost::signals2::signal<void()> clicked_;
    boost::signals2::signal<void(int)> positionReleased_;
    boost::signals2::scoped_connection stateConnection_;
    boost::signals2::scoped_connection loadFailedConnection_;
    boost::signals2::scoped_connection confirmConnection_;
    boost::signals2::scoped_connection downloadConnection_;
};

}  // namespace gui
