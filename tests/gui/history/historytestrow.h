/*
 * Supplies the list with a row window that is bound to entries instead of being built for one.
 * MakeRow creates it, ShowEntry fills the header from an entry, and OnSelectedChanged folds the
 * lower part in or out. Both end up in ShowDate, whose text is longer while the row is selected.
 * The media player is made only when a playable row is first selected; it survives folding and is
 * dropped once the row shows a different item. The free functions turn an item into its picture
 * and its date.
 */
#pragma once

// A history row window for the list's tests and bench: the header (kind icon, bold or plain
// title, date, media and dial buttons) and, while selected, the expansion (the date with the
// time, duration and number, the inline player of voicemail and recordings, the create-contact,
// state and delete buttons), re-bound to whichever entry the list hands it.
#include <ctime>
#include <string>

#include <wx/font.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "desktop/relativedate.h"
#include "history/commhistoryentry.h"
#include "history/commhistorylistwindow.h"
#include "history/mediaplayerpanel.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/virtuallistitem.h"

namespace historytest {

using mdl::commhist::HistoryItem;

inline const wxBitmap& Image(const std::wstring& name) {
    return gui::GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

inline wxDateTime ToDateTime(const HistoryItem& item) {
    // An item without a start time is dated now, which keeps the empty optional from being
    // dereferenced below.
    if (!item.startTime) return wxDateTime::Now();
    const std::time_t seconds = item.startTime->time_since_epoch().count();
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    // The broken-down time counts years from 1900 and months from 0. wxDateTime's months also
    // start at 0, so only the year is adjusted: second 0 gives 70 + 1900, that is 1 January 1970,
    // 00:00:00.
    return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(fields.tm_mday),
                      static_cast<wxDateTime::Month>(fields.tm_mon), fields.tm_year + 1900,
                      static_cast<wxDateTime::wxDateTime_t>(fields.tm_hour),
                      static_cast<wxDateTime::wxDateTime_t>(fields.tm_min),
                      static_cast<wxDateTime::wxDateTime_t>(fields.tm_sec));
}

// Calls of every kind, missed ones included, fall to the default; ShowEntry sets missed calls
// apart by the title's colour.
inline const wchar_t* KindIcon(HistoryItem::ItemType type) {
    switch (type) {
        case HistoryItem::FAX: return L"fax_small_n.png";
        case HistoryItem::RECORDING: return L"recording_small_n.png";
        case HistoryItem::VOICEMAIL: return L"voicemail_small_n.png";
        default: return L"phone_n.png";
    }
}

class HistoryTestRow : public gui::VirtualListItem {
public:
    // The list is both the parent window and the reference kept in list_. A parent destroys its
    // children, so the reference stays valid for as long as the row exists.
    explicit HistoryTestRow(gui::CommHistoryListWindow& list)
        : VirtualListItem(&list, wxVERTICAL, "CommHistoryListItem"), list_(list) {
        auto* header = new wxBoxSizer(wxHORIZONTAL);
        kindIcon_ = new wxStaticBitmap(this, wxID_ANY, wxNullBitmap, wxDefaultPosition,
                                       wxSize(20, 20), 0, "staticBitmap");
        auto* middle = new wxBoxSizer(wxVERTICAL);
        title_ = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0,
                                  "staticTextEx");
        date_ =
            new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, "staticText");
        // Clicks on the header's texts and icon are clicks on the row.
        for (wxWindow* control : {static_cast<wxWindow*>(kindIcon_), static_cast<wxWindow*>(title_),
                                  static_cast<wxWindow*>(date_)})
            control->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) { NotifyClicked(event); });
        middle->Add(title_, 0, wxEXPAND);
        middle->Add(date_, 0, wxEXPAND | wxTOP, 2);
        mediaButton_ = Button(6998, L"play_small");
        dialButton_ = Button(6999, L"phone");
        header->Add(kindIcon_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        header->Add(middle, 1, wxEXPAND | wxALL, 3);
        header->Add(mediaButton_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
        header->Add(dialButton_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
        GetSizer()->Add(header, 0, wxEXPAND | wxALL, 5);

        expansion_ = new wxBoxSizer(wxVERTICAL);
        // Stays empty until OnSelectedChanged puts a player into it.
        mediaLine_ = new wxBoxSizer(wxHORIZONTAL);
        expansion_->Add(mediaLine_, 0, wxEXPAND | wxLEFT, 30);
        auto* actions = new wxBoxSizer(wxHORIZONTAL);
        actions->AddStretchSpacer(1);
        actions->Add(Button(7100, L"plus"), 0, wxRIGHT, 5);
        actions->Add(Button(7799, L"favorite"), 0, wxRIGHT, 5);
        actions->Add(Button(7099, L"stop"), 0, wxRIGHT, 5);
        expansion_->Add(actions, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);
        GetSizer()->Add(expansion_, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
        // The row starts folded, and the sizer can hide the expansion only once it has been added
        // to it.
        GetSizer()->Hide(expansion_);
    }

    // The cast to a reference throws std::bad_cast for any other kind of entry, so the row works
    // only in a list of history entries.
    void ShowEntry(const gui::ListEntry& entry) override {
        // The list hands its own entries, which it may change (a lookup's name).
        auto& shown =
            const_cast<gui::CommHistoryEntry&>(dynamic_cast<const gui::CommHistoryEntry&>(entry));
        const HistoryItem& item = *shown.GetItem();
        title_->SetLabel(list_.TitleOf(shown));
        wxFont font = title_->GetFont();
        // Media stays bold until it is both seen and played: a seen but unplayed voicemail is
        // bold, while a seen call is plain.
        const bool unplayed = item.IsMedia() && !item.isPlayed;
        font.SetWeight(!item.isSeen || unplayed ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
        title_->SetFont(font);
        const bool red =
            item.itemType == HistoryItem::MISSED_CALL || item.itemType == HistoryItem::VOICEMAIL;
        title_->SetForegroundColour(red ? wxColour(169, 0, 0) : *wxBLACK);
        kindIcon_->SetBitmap(Image(KindIcon(item.itemType)));
        mediaButton_->Show(item.IsMedia());
        // Items are compared by pointer. Showing the same item again after a change keeps its
        // player, and only a different item drops it.
        if (mediaPanel_ != nullptr && mediaItem_ != shown.GetItem()) DropMediaPanel();
        // ShowDate takes the entry from GetEntry and not from the argument, so the row must
        // already hold this entry for the date to match the title.
        ShowDate(IsSelected());
    }
    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool selected) override {
        ShowDate(selected);
        auto* entry = dynamic_cast<gui::CommHistoryEntry*>(GetEntry());
        // A fax gets no inline player, and neither does a row that holds no entry.
        const bool playable =
            entry != nullptr && (entry->GetItem()->itemType == HistoryItem::VOICEMAIL ||
                                 entry->GetItem()->itemType == HistoryItem::RECORDING);
        // The null test keeps the player when a row is folded and opened again, so there is never
        // more than one in the line.
        if (selected && playable && mediaPanel_ == nullptr) {
            mediaItem_ = entry->GetItem();
            mediaPanel_ = new gui::MediaPlayerPanel(this, list_.GetMediaPlayer(), mediaItem_,
                                                    list_.GetServices());
            mediaLine_->Add(mediaPanel_, 1, wxEXPAND | wxRIGHT, 5);
        }
        // Comes after the player has been added so that it is shown with the rest. Showing does
        // not move anything by itself, hence the Layout that follows.
        GetSizer()->Show(expansion_, selected, true);
        Layout();
    }

    // Null until a voicemail or recording row has been selected, and again after the row has moved
    // on to another item.
    gui::MediaPlayerPanel* GetMediaPanel() const { return mediaPanel_; }
    wxString GetTitle() const { return title_->GetLabel(); }
    wxString GetDate() const { return date_->GetLabel(); }
    bool IsTitleBold() const { return title_->GetFont().GetWeight() == wxFONTWEIGHT_BOLD; }

private:
    // Takes the stem of the image names: "phone" loads "phone_n.png" as the first picture, and
    // LoadStateBitmaps gets the bare stem for the other states. The button belongs to the row as
    // its child window.
    wxBitmapButtonEx* Button(int id, const std::wstring& images) {
        auto* button =
            new wxBitmapButtonEx(this, id, Image(images + L"_n.png"), wxDefaultPosition,
                                 wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button");
        button->LoadStateBitmaps(images);
        return button;
    }
    void ShowDate(bool withTime) {
        auto* entry = dynamic_cast<gui::CommHistoryEntry*>(GetEntry());
        // Without an entry the label keeps its old text.
        if (entry == nullptr) return;
        const HistoryItem& item = *entry->GetItem();
        std::wstring text = gui::FormatRelativeDate(wxDateTime::Now(), ToDateTime(item), withTime);
        // Parts with nothing to say are left out. A selected row with duration 42 and number
        // 5550100 reads as the date, then "  |  42s", then "  | 5550100"; with duration 0 the
        // middle part is missing.
        if (withTime && item.duration > 0) text += L"  |  " + std::to_wstring(item.duration) + L"s";
        if (withTime && !item.remoteParty.number.empty()) text += L"  | " + item.remoteParty.number;
        date_->SetLabel(text);
    }
    // Needs an existing player, which ShowEntry checks before calling. The panel leaves the sizer
    // before it is destroyed, so no layout can reach it, and both members are cleared so that the
    // next selection can build a new player.
    void DropMediaPanel() {
        mediaLine_->Detach(mediaPanel_);
        mediaPanel_->Destroy();
        mediaPanel_ = nullptr;
        mediaItem_.reset();
    }

    gui::CommHistoryListWindow& list_;
    wxStaticBitmap* kindIcon_;
    wxStaticText* title_;
    wxStaticText* date_;
    wxBitmapButtonEx* mediaButton_;
    wxBitmapButtonEx* dialButton_;
    wxBoxSizer* expansion_;
    wxBoxSizer* mediaLine_;
    gui::MediaPlayerPanel* mediaPanel_ = nullptr;
    // Set and cleared together with mediaPanel_; it records which item the player was made for,
    // and shares ownership of it.
    std::shared_ptr<HistoryItem> mediaItem_;
};

// The list's row maker for tests and the bench.
inline gui::VirtualListItem* MakeRow(gui::CommHistoryListWindow& list) {
    // The plain pointer is not leaked: the row is a child window of the list.
    return new HistoryTestRow(list);
}

}  // namespace historytest
