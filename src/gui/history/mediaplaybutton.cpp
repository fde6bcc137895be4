/*
 * Draws a media button from two inputs, the kind of its item and its state. SetState is the one
 * place that changes pictures, enabling and tooltip together; for the idle state it asks
 * ShowKindLook, which picks the images by item kind. SetItem goes through SetState too when the
 * kind changes.
 */
#include "history/mediaplaybutton.h"

#include <wx/intl.h>

#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"

namespace gui {

namespace {

using mdl::commhist::HistoryItem;

const wxBitmap& Image(const wchar_t* name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

}  // namespace

MediaPlayButton::MediaPlayButton(wxWindow* parent, std::shared_ptr<HistoryItem> item)
    : wxBitmapButtonEx(parent, wxID_ANY, Image(L"voicemail_small_n.png"), wxDefaultPosition,
                       wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button"),
      item_(std::move(item)) {
    // state_ starts as disabled, so this call is not skipped as unchanged. Without an item
    // ShowKindLook does nothing and the voicemail bitmap given to the base stays.
    SetState(MEDIA_BUTTON_IDLE);
}

void MediaPlayButton::SetItem(std::shared_ptr<HistoryItem> item) {
    const bool sameKind = item_ && item->itemType == item_->itemType;
    item_ = std::move(item);
    if (sameKind) return;
    // Moved off idle by hand, because SetState returns at once for an equal state and an idle
    // button would keep the old kind's images.
    state_ = MEDIA_BUTTON_DISABLED;
    SetState(MEDIA_BUTTON_IDLE);
}

void MediaPlayButton::SetState(State state) {
    if (state == state_) return;
    state_ = state;
    switch (state) {
        case MEDIA_BUTTON_DISABLED:
            SetBitmapLabel(Image(L"empty_stat.png"));
            SetBitmapDisabled(Image(L"empty_stat.png"));
            break;
        case MEDIA_BUTTON_IDLE: ShowKindLook(); break;
        case MEDIA_BUTTON_PLAYING:
            ShowLook(L"pause_small_n.png", L"pause_small_o.png", L"pause_small_p.png",
                     L"pause_small_f.png");
            break;
        case MEDIA_BUTTON_PAUSED:
            ShowLook(L"play_small_n.png", L"play_small_o.png", L"play_small_p.png",
                     L"play_small_f.png");
            break;
    }
    Enable(state != MEDIA_BUTTON_DISABLED);
    // A fax is opened, not played, so its tooltip is the same in every state.
    if (item_ && item_->itemType == HistoryItem::FAX) {
        SetToolTip(_("Open Fax"));
    } else {
        SetToolTip(state == MEDIA_BUTTON_PLAYING ? _("Pause") : _("Play"));
    }
    Refresh();
}

void MediaPlayButton::ShowKindLook() {
    if (!item_) return;
    switch (item_->itemType) {
        case HistoryItem::VOICEMAIL:
            // Only the resting image tells the kind; under the pointer, pressed or focused, the
            // button shows the play action.
            ShowLook(L"voicemail_small_n.png", L"play_small_o.png", L"play_small_p.png",
                     L"play_small_f.png");
            break;
        case HistoryItem::RECORDING:
            ShowLook(L"recording_small_n.png", L"play_small_o.png", L"play_small_p.png",
                     L"play_small_f.png");
            break;
        case HistoryItem::FAX:
            ShowLook(L"fax_small_n.png", L"fax_small_o.png", L"fax_small_p.png",
                     L"fax_small_f.png");
            break;
        default: break;  // other kinds have no look of their own
    }
}

void MediaPlayButton::ShowLook(const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed,
                               const wchar_t* focus) {
    SetBitmapLabel(Image(normal));
    SetBitmapHover(Image(hover));
    SetBitmapPressed(Image(pressed));
    SetBitmapFocus(Image(focus));
}

}  // namespace gui
