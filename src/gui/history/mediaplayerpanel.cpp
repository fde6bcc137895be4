/*
 * Builds the inline player's controls and turns clicks and slider moves into calls on the shared
 * player. A click starts a download or plays or pauses the item; a successful download runs the
 * click's code again, which then finds the media cached and goes on to play it. The player's
 * signals may concern another item, so the handlers compare it with the panel's own. UpdateDisplay
 * brings button, times and slider into line with the player, but leaves times and slider alone
 * during a drag. The state subscription ends when the item stops and the next click that finds
 * cached media renews it.
 */
#include "history/mediaplayerpanel.h"

#include <algorithm>
#include <exception>
#include <string>

#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <boost/format.hpp>

#include "engine/core/ivcardcache.h"
#include "history/mediaplayer.h"
#include "history/playbutton.h"
#include "orliskutils/logstatement.h"
#include "presence/ziruderitem.h"
#include "toolkit/messagedialog.h"
#include "toolkit/palette.h"

namespace gui {

namespace {

using mdl::commhist::HistoryItem;

orlisk::LogChannel g_panelChannel(L"gui");

// Fills the translated message's placeholders one by one: a translation that lacks one loses
// that argument only.
wxString Fill(const wxString& translated, std::initializer_list<std::wstring> arguments) {
    boost::wformat format(translated.ToStdWstring());
    format.exceptions(boost::io::all_error_bits);
    // Boost throws when it is fed more arguments than the text has places for: a text with only
    // %1% takes the first of two, and the second is logged and dropped.
    for (const std::wstring& argument : arguments) {
        try {
            format % argument;
        } catch (const std::exception&) {
            ORLISK_LOG(g_panelChannel, orlisk::sev::error)
                << L"SAFE: Unknown exception caught in " << __FILE__ << L", line " << __LINE__;
        }
    }
    // A text that asks for more than it was given, such as %3% with two arguments, throws here and
    // is shown with its placeholders unfilled.
    try {
        return format.str();
    } catch (const std::exception&) {
        return translated;
    }
}

}  // namespace

// The history service and the cache are dereferenced here and kept as references, so both must be
// set and must outlive the panel.
MediaPlayerPanel::MediaPlayerPanel(wxWindow* parent, std::shared_ptr<IMediaPlayer> player,
                                   ItemPtr item, const HistoryServices& services)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
              "panel"),
      player_(std::move(player)),
      item_(std::move(item)),
      history_(*services.history),
      cache_(*services.cache),
      cards_(services.cards) {
    mainSizer_ = new wxBoxSizer(wxVERTICAL);
    SetSizer(mainSizer_);
    controlSizer_ = new wxBoxSizer(wxHORIZONTAL);
    mainSizer_->Add(controlSizer_, 0, wxEXPAND, 0);

    // The controls' strip is a shade of the application's background, as the theme gives it.
    const wxColour controlBackground =
        Palette::Current().Surface(L"app-background", wxColour(248, 248, 248));
    playButton_ = new PlayButton(this);
    playButton_->SetBackgroundColour(controlBackground);
    playButton_->Bind(wxEVT_BUTTON, &MediaPlayerPanel::OnButtonClicked, this);
    controlSizer_->Add(playButton_, 0, wxALL, 10);
    elapsedText_ =
        new wxStaticText(this, wxID_ANY, "0:00", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    elapsedText_->SetBackgroundColour(controlBackground);
    controlSizer_->Add(elapsedText_, 0, wxALIGN_CENTER_VERTICAL, 0);
    controlSizer_->Add(5, 5);

    sliderSizer_ = new wxBoxSizer(wxVERTICAL);
    controlSizer_->Add(sliderSizer_, 1, wxEXPAND | wxTOP | wxBOTTOM, 10);
    slider_ = new wxSlider(this, wxID_ANY, 0, 0, 100, wxDefaultPosition, wxDefaultSize,
                           wxSL_HORIZONTAL, wxDefaultValidator, "slider");
    slider_->SetBackgroundColour(controlBackground);
    slider_->Bind(wxEVT_SCROLL_THUMBTRACK, &MediaPlayerPanel::OnSliderTrack, this);
    slider_->Bind(wxEVT_SCROLL_THUMBRELEASE, &MediaPlayerPanel::OnSliderRelease, this);
    sliderSizer_->Add(slider_, 0, wxEXPAND | wxTOP, 7);
    controlSizer_->Add(5, 5);

    lengthText_ =
        new wxStaticText(this, wxID_ANY, "0:00", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    lengthText_->SetBackgroundColour(controlBackground);
    controlSizer_->Add(lengthText_, 0, wxALIGN_CENTER_VERTICAL, 0);
    controlSizer_->Add(10, 10);
    // The row is at least as high as the strip that OnPaint draws behind it, so the strip's lower
    // edge is not cut off.
    controlSizer_->SetMinSize(wxSize(-1, strip_.GetHeight()));

    Bind(wxEVT_PAINT, &MediaPlayerPanel::OnPaint, this);
    Bind(wxEVT_SIZE, &MediaPlayerPanel::OnSize, this);
    ConnectPlayer();
    loadFailedConnection_ = player_->ConnectLoadFailed([this](const ItemPtr& failed) {
        if (failed == item_) AskToDownloadAgain();
    });
    // The player may already be playing this item when the panel is made, so the first look comes
    // from its state, not from a default.
    UpdateDisplay(player_->GetState(item_));
}

// The scoped connections end with the panel; their slots hold a bare pointer to it and must not
// run afterwards.
MediaPlayerPanel::~MediaPlayerPanel() = default;

// The slot runs at the start of each click, before it is known whether the click downloads, plays
// or pauses, and again when a finished download replays the click.
boost::signals2::connection MediaPlayerPanel::ConnectClicked(std::function<void()> slot) {
    return clicked_.connect(std::move(slot));
}

// The slot gets the slider's raw value, 0 to 100, not seconds.
boost::signals2::connection MediaPlayerPanel::ConnectPositionReleased(
    std::function<void(int)> slot) {
    return positionReleased_.connect(std::move(slot));
}

void MediaPlayerPanel::ConnectPlayer() {
    // Assigning to a scoped connection cuts the former one, so calling this again never leaves two
    // handlers.
    stateConnection_ = player_->ConnectStateChanged(
        [this](const ItemPtr& changed) { OnPlayerStateChanged(changed); });
}

void MediaPlayerPanel::OnButtonClicked(wxCommandEvent&) {
    clicked_();
    // An item still being fetched counts as not ready even if the cache already answers for it.
    if (history_.IsFetchingItemData(item_->itemId) || !cache_.HasVoicemail(item_->itemId)) {
        StartDownload();
        player_->Stop(item_);
        return;
    }
    // Comes before Play, so that a state change raised while playback starts reaches the panel
    // even if an earlier stop cut the connection.
    ConnectPlayer();
    if (player_->GetState(item_) == IMediaPlayer::PLAYER_PLAYING) {
        player_->Pause(item_);
        UpdateDisplay(player_->GetState(item_));
        return;
    }
    if (!player_->IsAvailable()) {
        // Modeless, as every question of the program: nothing waits on it.
        new MessageDialog(this, _("Missing Media Player"), _(MediaPlayer::kUnavailableText), wxOK,
                          wxART_WARNING);
        return;
    }
    // A refusal is known at once here; media that fail to decode later arrive through the
    // load-failed signal and lead to the same question.
    if (!player_->Play(item_)) {
        AskToDownloadAgain();
        return;
    }
    if (!item_->isPlayed) history_.MarkItemPlayed(item_->itemId);
    UpdateDisplay(player_->GetState(item_));
}

void MediaPlayerPanel::StartDownload() {
    // The handler is in place before the fetch is asked for, and it stays connected for later
    // downloads; without the test each download would connect it anew.
    if (!downloadConnection_.connected()) {
        downloadConnection_ =
            history_.ConnectItemDataFetched([this](const ItemPtr& done, int code, long status) {
                OnDataDownloaded(done, code, status);
            });
    }
    history_.FetchItemData(item_);
    playButton_->StartThrobber();
}

void MediaPlayerPanel::OnDataDownloaded(const ItemPtr& done, int, long status) {
    playButton_->StopThrobber();
    playButton_->SetPlaying(false);
    if (done != item_) return;
    // The status alone decides: 200 or 206 plays the item, 404 leads to the failure card.
    if (status >= 200 && status <= 299) {
        wxCommandEvent click;
        OnButtonClicked(click);
        return;
    }
    ShowDownloadFailure(status);
}

void MediaPlayerPanel::AskToDownloadAgain() {
    auto* box = new MessageDialog(this, _("Info"),
                                  Fill(_("The %1% file from %2% is corrupt. Download again?"),
                                       {KindText().ToStdWstring(), PartyText().ToStdWstring()}),
                                  wxYES | wxNO, wxART_QUESTION);
    // A newer question takes over this connection, so accepting an older box that is still open no
    // longer starts a download.
    confirmConnection_ = box->accepted.connect([this] { StartDownload(); });
}

// For a voicemail from a party with no display name and the number 1234, status 404 gives "Could
// not download the voicemail from 1234 (404)".
void MediaPlayerPanel::ShowDownloadFailure(long status) {
    // Owns itself from SetAutoClose on; the registry and its timer end it.
    auto* card =
        new mdl::ZiruDerItem(cards_, mdl::ZiruDerItemType::Notice, mdl::ZiruDerCloseMode::Default);
    card->Touch();
    card->AddTextMember(
        Fill(_("Could not download the %1% from %2% (%3%)"),
             {KindText().ToStdWstring(), PartyText().ToStdWstring(), std::to_wstring(status)})
            .ToStdWstring());
    card->SetIcon(mdl::ZiruDerIcon::Exclamation);
    card->SetAutoClose(mdl::ZiruDerAutoClose::Short);
}

wxString MediaPlayerPanel::KindText() const {
    if (item_->itemType == HistoryItem::VOICEMAIL) return _("voicemail");
    if (item_->itemType == HistoryItem::RECORDING) return _("recording");
    return wxString();
}

wxString MediaPlayerPanel::PartyText() const {
    const auto& party = item_->remoteParty;
    return party.displayName.empty() ? party.number : party.displayName;
}

// Minutes are not carried into hours: 3725000 ms gives 62 minutes and 5 seconds, "62:05". Part
// seconds are dropped.
wxString MediaPlayerPanel::FormatTime(std::int64_t milliseconds) {
    const auto minutes = static_cast<int>(milliseconds / 60000);
    const auto seconds = static_cast<int>(milliseconds % 60000 / 1000);
    return wxString::Format("%2i:%02i", minutes, seconds);
}

void MediaPlayerPanel::UpdateDisplay(IMediaPlayer::PlayerState state) {
    playButton_->SetPlaying(state == IMediaPlayer::PLAYER_PLAYING);
    // During a drag the thumb belongs to the user; setting the slider from the playback position
    // would pull it away.
    if (dragging_) return;
    const std::int64_t length = player_->GetLength(item_);
    const std::int64_t position = std::min(player_->GetPosition(item_), length);
    lengthText_->SetLabel(FormatTime(length));
    elapsedText_->SetLabel(FormatTime(std::max<std::int64_t>(position, 0)));
    // The slider runs in percent: 30000 ms of 120000 ms puts it at 25. With no known length it
    // stays where it is, which also avoids a division by zero.
    if (length > 0) slider_->SetValue(static_cast<int>(position * 100 / length));
}

void MediaPlayerPanel::OnPlayerStateChanged(const ItemPtr& changed) {
    // The signal is about another item, so this panel shows its own as stopped without asking for
    // its state.
    if (changed != item_) {
        UpdateDisplay(IMediaPlayer::PLAYER_STOPPED);
        return;
    }
    switch (player_->GetState(item_)) {
        case IMediaPlayer::PLAYER_STOPPED:
            // The rewind comes before UpdateDisplay, which reads the position.
            player_->Seek(item_, 0);  // rewinds an item that played to its end
            UpdateDisplay(IMediaPlayer::PLAYER_STOPPED);
            // From here on the panel hears no state changes until a click calls ConnectPlayer.
            stateConnection_.disconnect();
            break;
        case IMediaPlayer::PLAYER_PAUSED: UpdateDisplay(IMediaPlayer::PLAYER_PAUSED); break;
        case IMediaPlayer::PLAYER_PLAYING: UpdateDisplay(player_->GetState(item_)); break;
    }
}

// The length is cut to whole seconds first: 125900 ms with the slider at 50 gives 125 * 50 / 100,
// so 62 seconds.
int MediaPlayerPanel::SliderSeconds() const {
    return static_cast<int>(player_->GetLength(item_) / 1000 * slider_->GetValue() / 100);
}

void MediaPlayerPanel::OnSliderTrack(wxScrollEvent& event) {
    // Set before the seek, so that a state change it raises cannot move the slider under the
    // thumb. The elapsed time is written below because UpdateDisplay skips it now.
    dragging_ = true;
    const int seconds = SliderSeconds();
    player_->Seek(item_, seconds);
    elapsedText_->SetLabel(FormatTime(static_cast<std::int64_t>(seconds) * 1000));
    event.Skip();
    UpdateDisplay(player_->GetState(item_));
}

void MediaPlayerPanel::OnSliderRelease(wxScrollEvent& event) {
    // Cleared first, so that the closing UpdateDisplay writes times and slider again. The seek
    // reads the slider before that call can move it.
    dragging_ = false;
    positionReleased_(slider_->GetValue());
    player_->Seek(item_, SliderSeconds());
    event.Skip();
    UpdateDisplay(player_->GetState(item_));
}

void MediaPlayerPanel::OnPaint(wxPaintEvent& event) {
    wxPaintDC dc(this);
    strip_.Draw(dc, GetClientSize().x);
    event.Skip();
}

void MediaPlayerPanel::OnSize(wxSizeEvent& event) {
    Layout();
    // The strip's right end moves with the width, so the whole panel is redrawn, not just the
    // newly uncovered part.
    Refresh(true);
    event.Skip();
}

}  // namespace gui
