#pragma once

#include <memory>
#include <string>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/string.h>
#include <boost/signals2/connection.hpp>

#include "engine/history/historyitem.h"
#include "toolkit/virtuallistitem.h"

class wxBitmapButtonEx;
class wxBoxSizer;
class wxCommandEvent;
class wxFocusEvent;
class wxMenu;
class wxMouseEvent;
class wxSizerItem;

namespace sip {
class NameAddr;
}

namespace gui {

class CommHistoryEntry;
class CommHistoryListWindow;
class FaxPanel;
class MediaPlayButton;
class MediaPlayerPanel;

// The row window of the history list: a header line (chevron, presence image, the party's name,
// kind icon, date, and the media, dial and "Transfer to here" buttons) and, while the row is
// selected, the expansion (the time, duration and number on the date line, the inline player or
// the fax panel, and the create-contact, contact-state and delete buttons). The list hands it
// one entry after the other as rows scroll; everything that outlives the window (the contact
// state, the party's presence contact, requests and questions) lives in the entry, so a window
// re-bound to an entry shows what the last one showed. The header's images, the title and the
// date line are drawn by the row itself into places its sizer keeps for them (a title too long
// for its place is cut with "..." and shows whole as the row's tooltip), and the media button
// is handed on from entry to entry: a row scrolled into view is a few child windows, not a dozen
// made again. The media and dial buttons are windows only while the row is hovered or holds the
// keyboard focus (the pointer, Right from the row and their tooltips find real buttons); the
// rest of the time the row draws their images where they stand, and a click there acts as the
// button would. Made and owned by the list, as its child. GUI thread only.
class CommHistoryListItem : public VirtualListItem {
public:
    using ItemPtr = std::shared_ptr<mdl::commhist::HistoryItem>;

    // Window ids of the row's buttons and of the pop-up menu's entry.
    static constexpr int kDialButtonId = 6999;
    static constexpr int kTransferButtonId = 7299;
    static constexpr int kAddContactButtonId = 7100;
    static constexpr int kDeleteButtonId = 7099;
    static constexpr int kStateButtonId = 7799;
    static constexpr int kCopyNumberId = 6021;

    explicit CommHistoryListItem(CommHistoryListWindow& list);
    ~CommHistoryListItem() override;

    void ShowEntry(const ListEntry& entry) override;
    void OnCurrentChanged(bool current) override;
    void OnSelectedChanged(bool selected) override;
    void OnHoverStart() override;
    void OnHoverEnd() override;
    bool AcceptsFocus() const override { return true; }
    void NotifyClicked(wxMouseEvent& event) override;

    CommHistoryEntry* GetHistoryEntry() const;
    ItemPtr GetItem() const;

    // The controls' looks, for the list's users and tests.
    const wxString& GetTitle() const { return title_; }
    // The title as last drawn: whole, or cut with "..." to its place.
    wxString GetShownTitle() const;
    // Where the title is drawn, in the row's coordinates.
    wxRect GetTitleRect() const;
    wxString GetDateLine() const;
    bool IsTitleBold() const { return titleFont_.GetWeight() == wxFONTWEIGHT_BOLD; }
    const wxColour& GetTitleColour() const { return titleColour_; }
    // The image names shown: kind icon, presence image, state button ("" while hidden).
    const std::wstring& GetKindIconName() const { return kindIconName_; }
    const std::wstring& GetStatusImageName() const { return statusImageName_; }
    std::wstring GetStateButtonImages() const;
    // The dial button while the party can be called; a window of its own (shown) only while
    // the row is hovered or holds the focus, else drawn by the row at its place.
    wxBitmapButtonEx* GetDialButton() const { return dialButton_; }
    // Whether the media and dial buttons are shown as windows.
    bool AreButtonsLive() const { return live_; }
    wxBitmapButtonEx* GetTransferButton() const { return transferButton_; }
    // The action buttons: null until the row first opens.
    wxBitmapButtonEx* GetAddContactButton() const { return addContactButton_; }
    wxBitmapButtonEx* GetStateButton() const { return stateButton_; }
    wxBitmapButtonEx* GetDeleteButton() const { return deleteButton_; }
    // The media button while the row shows a media item (a window as the dial button is).
    MediaPlayButton* GetMediaButton() const;
    MediaPlayerPanel* GetMediaPanel() const { return mediaPanel_; }
    FaxPanel* GetFaxPanel() const { return faxPanel_; }
    bool IsNumberShown() const;
    bool IsExpanded() const;
    // The presence image's tooltip ("" for none).
    const wxString& GetStatusTip() const { return statusTip_; }

    // The party as a SIP name-address, with the item's name; false without a destination or
    // with one that does not parse (logged).
    static bool GetDestinationNameAddr(const mdl::commhist::HistoryItem& item, sip::NameAddr& out);
    // "1h 2m 5s": the hours and minutes only when not 0, the seconds always.
    static std::wstring FormatDuration(int seconds);
    // The contact-state button's image base for a state; empty for "NOT_AVAILABLE" (no
    // button) and for a text it does not know (the images stay).
    static std::wstring StateImages(const std::wstring& state);

    // The actions behind the controls.
    void Dial();
    void TransferHere();
    void CopyNumber();
    void AskToDelete();
    void PressMediaButton();
    // The contact state chosen in the state menu (0 favourite, 1 contact, 2 VIP, 3 blocked).
    void OnStateChosen(int state);
    // The state chosen in the create-contact menu.
    void CreateContact(int state);

private:
    void BuildHeader();
    void BuildActionLine();
    wxBitmapButtonEx* MakeButton(int id, const std::wstring& images, const wxString& tip);
    void RebuildDialButton();
    void MakeMediaButton();
    void ShowMediaButton(const ItemPtr& item);
    void ShowExpansionPanel(const CommHistoryEntry& entry);
    void DropExpansionPanel();
    void UpdateTitle(CommHistoryEntry& entry);
    void UpdateTitleFont(const mdl::commhist::HistoryItem& item);
    void UpdateStatusIcon(const CommHistoryEntry& entry);
    void UpdateDateLine(bool selected);
    void UpdateTransferButton();
    void UpdateActionButtons(bool favouriteHint);
    void UpdateMediaButton();
    void UpdateChevron();
    // The buttons become windows while the row is hovered or holds the focus (itself or in a
    // button), else the row draws them.
    void UpdateLiveButtons();
    void ShowLiveButtons(bool live);
    void OnRowFocus(wxFocusEvent& event);
    void OnFocusLeaving(wxFocusEvent& event);
    void WatchFocus(wxWindow* button);
    void PaintButton(wxDC& dc, const wxBitmapButtonEx* button);
    void Relayout();
    void PaintContent(wxDC& dc) override;
    void PaintTitle(wxDC& dc, CommHistoryEntry& entry);
    // The entry's date line laid out, and its place sized to it.
    void LayOutDate(CommHistoryEntry& entry);
    void OnMotion(wxMouseEvent& event);
    void OnContextMenu(wxMouseEvent& event);
    void OnStateButton(wxCommandEvent& event);
    void OnAddContactButton(wxCommandEvent& event);
    void PopUpStateMenu(wxBitmapButtonEx* button, bool create);

    CommHistoryListWindow& list_;
    wxBoxSizer* headerSizer_ = nullptr;
    wxBoxSizer* buttonSizer_ = nullptr;
    wxBoxSizer* expansionSizer_ = nullptr;
    wxBoxSizer* mediaLine_ = nullptr;
    wxBoxSizer* actionButtonSizer_ = nullptr;
    wxBoxSizer* mediaSizer_ = nullptr;
    // The drawn parts' places.
    wxSizerItem* chevronSlot_ = nullptr;
    wxSizerItem* statusSlot_ = nullptr;
    wxSizerItem* titleSlot_ = nullptr;
    wxSizerItem* kindSlot_ = nullptr;
    wxSizerItem* dateSlot_ = nullptr;
    wxSizerItem* numberSlot_ = nullptr;
    wxSizerItem* mediaSlot_ = nullptr;  // the media button's room while it is hidden
    wxBitmap chevron_;
    wxBitmap status_;
    wxBitmap kind_;
    wxString date_;
    wxString number_;
    wxString statusTip_;
    wxColour noteColour_;
    wxString title_;
    wxFont titleFont_;
    wxColour titleColour_;
    wxBitmapButtonEx* dialButton_ = nullptr;
    wxBitmapButtonEx* transferButton_ = nullptr;
    wxBitmapButtonEx* addContactButton_ = nullptr;
    wxBitmapButtonEx* stateButton_ = nullptr;
    wxBitmapButtonEx* deleteButton_ = nullptr;
    MediaPlayButton* mediaButton_ = nullptr;
    bool mediaRow_ = false;  // the entry is a media item: the media button has its place
    bool live_ = false;
    MediaPlayerPanel* mediaPanel_ = nullptr;
    FaxPanel* faxPanel_ = nullptr;
    // The item whose expansion panel the row holds.
    ItemPtr panelItem_;
    std::unique_ptr<wxMenu> contextMenu_;
    std::wstring kindIconName_;
    std::wstring statusImageName_;
    std::wstring stateImages_;
    std::wstring dialDevice_;
    boost::signals2::scoped_connection playerState_;
};

}  // namespace gui
