// The controls of the local call row: its sizer tree, buttons, images and colours.
#include <vector>

#include <wx/generic/statbmpg.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "calls/localcalllistitem.h"
#include "engine/core/ilocalcallchannel.h"
#include "sipstack/message/nameaddr.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/bitmapdropdownbutton.h"
#include "toolkit/bitmapdropdownevents.h"
#include "toolkit/bitmapgauge.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"
#include "toolkit/statictextex.h"

namespace gui {

namespace {

// Creates and arranges the row's windows: a title line with name and state, and a details column
// with texts, foldable areas and the call's buttons. BuildControls makes what the row needs from
// the start; the button line, the transfer-here button and the remote-party panel come later,
// behind null checks that end a repeated call at once. The button line can also be dropped and
// built anew, so what its controls show, such as ringer muting and encryption, is kept in the
// row's members and put back on the new windows. A button's look is swapped as a whole set of
// state images through ApplyImageSet.
const wxBitmap& Image(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

// Text colours of the row's lines share one default.
const wxColour kTextDefault(100, 100, 100);

// The range of the network quality meter.
constexpr int kQualityRange = 18;

}  // namespace

// Fills the sets in the order ApplyImageSet reads them: normal, pressed, disabled, hover, focus.
// The base name "record" gives record_n.png, record_p.png, record_d.png, record_o.png and
// record_f.png. It has to run before a button line is built, because MakeCallButton takes the hold
// and ringer looks from these members.
void LocalCallListItem::LoadImageSets() {
    const auto set = [](const std::wstring& base) {
        return ImageSet{Image(base + L"_n.png"), Image(base + L"_p.png"), Image(base + L"_d.png"),
                        Image(base + L"_o.png"), Image(base + L"_f.png")};
    };
    m_holdImages = set(L"pause");
    // The held-down look of the hold button is its disabled image.
    m_holdImages[1] = m_holdImages[2];
    m_resumeImages = set(L"play");
    m_recordImages = set(L"record");
    m_stopRecordImages = set(L"stop");
    m_muteRingImages = set(L"mute_ring");
    m_unmuteRingImages = set(L"unmute_ring");
}

// Mouse events do not travel up from a child window to its parent in wxWidgets, so without this a
// click on a text or icon would be lost to the row. The event's position is still relative to the
// control, not to the row.
void LocalCallListItem::ForwardClicks(wxWindow* control) {
    control->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) { NotifyClicked(event); });
}

wxColour LocalCallListItem::TextColour(const std::wstring& colourKey) const {
    // The call's state changes the row's background under the text; it stays readable on each.
    wxColour colour = Palette::Current().Ink(colourKey, kTextDefault, m_normalBackground);
    // Each pass starts from the colour the pass before it returned, so the failed background is
    // dealt with first and the connected one last. The row's three background colours must be set
    // before a text is made.
    for (const wxColour& background : {m_failedBackground, m_connectedBackground})
        colour = Palette::Readable(colour, background);
    return colour;
}

// The text comes back without a place in a sizer; the caller adds it where it belongs.
wxStaticTextEx* LocalCallListItem::AddTextEx(const std::wstring& colourKey) {
    auto* text = new wxStaticTextEx(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    0, "staticTextEx");
    text->SetForegroundColour(TextColour(colourKey));
    ForwardClicks(text);
    return text;
}

wxBitmapButtonEx* LocalCallListItem::NewButton(int id, const std::wstring& imageSet,
                                               const std::wstring& toolTip) {
    // The normal image is given to the constructor so that the button has its size from the start;
    // LoadStateBitmaps then takes the same base name for the other states.
    auto* button = new wxBitmapButtonEx(this, id, Image(imageSet + L"_n.png"), wxDefaultPosition,
                                        wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button");
    button->LoadStateBitmaps(imageSet);
    button->SetToolTip(Tr(toolTip));
    return button;
}

// The order of the calls is also the order in which the windows are made, which the keyboard and
// screen readers follow. The button line is left out here: BuildCallControls adds it.
void LocalCallListItem::BuildControls() {
    LoadImageSets();
    BuildTitleLine();
    BuildNoticeLine();
    BuildDetailsColumn();
}

void LocalCallListItem::BuildTitleLine() {
    m_rowSizer = new wxBoxSizer(wxHORIZONTAL);
    GetSizer()->Add(m_rowSizer, 0, wxEXPAND);

    m_titleSizer = new wxBoxSizer(wxHORIZONTAL);
    // Name and state sides both have proportion 1, so they share the line equally as far as their
    // minimum widths allow: 400 pixels give 200 to each.
    m_rowSizer->Add(m_titleSizer, 1, wxEXPAND);
    // A long name ends in an ellipsis within its half of the line: the state beside it stays.
    m_nameText = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxST_ELLIPSIZE_END | wxST_NO_AUTORESIZE, "staticText");
    // A minimum width of 0 lets the sizer shrink the label below the length of its text, which is
    // what brings the ellipsis about; -1 leaves the height to the font.
    m_nameText->SetMinSize(wxSize(0, -1));
    ForwardClicks(m_nameText);
    m_titleSizer->Add(m_nameText, 1, wxALL, 5);
    m_assertedIdentityBitmap =
        new wxStaticBitmap(this, wxID_ANY, Image(L"asserted_empty.png"), wxDefaultPosition,
                           wxDefaultSize, 0, "staticBitmap");
    ForwardClicks(m_assertedIdentityBitmap);
    m_titleSizer->Add(m_assertedIdentityBitmap, 0, wxTOP, 5);

    m_sideSizer = new wxBoxSizer(wxHORIZONTAL);
    m_rowSizer->Add(m_sideSizer, 1, wxEXPAND);
    m_statusText = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    0, "staticText");
    ForwardClicks(m_statusText);
    m_sideSizer->Add(m_statusText, 1, wxEXPAND | wxALL, 5);
    // Its button is made the first time another call's transfer can come here.
    m_transferHereSizer = new wxBoxSizer(wxHORIZONTAL);
    m_sideSizer->Add(m_transferHereSizer, 0, wxALIGN_CENTER);
    // The empty place stays hidden until UpdateTransferControls has the button made and shows the
    // sizer.
    m_sideSizer->Show(m_transferHereSizer, false);
}

void LocalCallListItem::BuildTransferHereButton() {
    // UpdateTransferControls calls this on every refresh that finds the call fit as a target, so
    // the second and later calls must not add another button.
    if (m_transferHereButton != nullptr) return;
    m_transferHereButton = new wxBitmapButtonEx(
        this, kTransferHereId, Image(L"transfer_small_n.png"), wxDefaultPosition, wxDefaultSize,
        wxBORDER_NONE, wxDefaultValidator, "button");
    m_transferHereButton->SetBitmapPressed(Image(L"transfer_small_p.png"));
    m_transferHereButton->SetBitmapHover(Image(L"transfer_small_o.png"));
    m_transferHereButton->SetBitmapFocus(Image(L"transfer_small_f.png"));
    m_transferHereButton->SetToolTip(Tr(L"Transfer to here"));
    // ColourControls skips controls that are still null, so a button made late has missed the
    // row's last colour change and takes the present colour itself.
    m_transferHereButton->SetBackgroundColour(GetBackgroundColour());
    // Keyboard order as the line shows it: after the state, before the details column.
    m_transferHereButton->MoveAfterInTabOrder(m_statusText);
    m_transferHereSizer->Add(m_transferHereButton, 0, wxALL, 5);
}

// Fills the column from top to bottom: address, first foldable area, meta line, second foldable
// area, call information, move line. BuildMessageBox later looks for the meta line among these
// items and inserts its box behind it, so that text must stay a direct item of the column.
void LocalCallListItem::BuildDetailsColumn() {
    m_detailsColumn = new wxBoxSizer(wxVERTICAL);
    GetSizer()->Add(m_detailsColumn, 1, wxEXPAND);

    m_addressLine = new wxBoxSizer(wxHORIZONTAL);
    auto* addressColumn = new wxBoxSizer(wxVERTICAL);
    m_addressLine->Add(addressColumn, 0, wxEXPAND);
    m_addressText = AddTextEx(L"localcalllistitem-remoteaddress");
    addressColumn->Add(m_addressText, 1, wxEXPAND | wxLEFT | wxRIGHT, 6);
    m_detailsColumn->Add(m_addressLine, 0, wxEXPAND);

    // Loaded before the headers, since AddDetailsHeader shows the first image. The indent is the
    // arrow's width plus the two borders of 5 in the header, left of the arrow and left of the
    // label: an arrow 16 wide puts the areas at 26, exactly where the label starts.
    m_chevronImages = {Image(L"chevron_up.png"), Image(L"chevron_down.png")};
    // The areas line up with the labels, right of the arrows.
    const int indent = m_chevronImages[0].GetLogicalSize().x + 10;
    m_detailsHeader =
        AddDetailsHeader(m_detailsChevron, "detailsChevron", &LocalCallListItem::OnDetailsChevron);
    m_detailsArea = new wxBoxSizer(wxHORIZONTAL);
    m_detailsColumn->Add(m_detailsArea, 1, wxEXPAND | wxLEFT, indent);

    m_metaInfoText = AddTextEx(L"localcalllistitem-metainfo");
    m_detailsColumn->Add(m_metaInfoText, 0, wxEXPAND | wxALL, 6);

    m_targetInfoHeader = AddDetailsHeader(m_targetInfoChevron, "targetInfoChevron",
                                          &LocalCallListItem::OnTargetInfoChevron);
    m_targetInfoArea = new wxBoxSizer(wxHORIZONTAL);
    m_detailsColumn->Add(m_targetInfoArea, 0, wxEXPAND | wxLEFT | wxRIGHT, indent);

    BuildCallInfoLine(m_detailsColumn);
    BuildMoveLine(m_detailsColumn);
}

// The call line is made once the column first shows, as its last line, so the refreshes that
// build the row do not go over it, and a row never selected never has it. It holds the buttons
// the call offers, native windows that are most of what a row costs: a ringing call offers three
// of ten.
void LocalCallListItem::BuildCallControls() {
    // A line that exists is kept; from then on UpdateButtons decides whether it has to be made
    // anew.
    if (m_buttonLine != nullptr) return;
    // No button has been on screen yet, so there are no places to hold and the second set is
    // empty.
    BuildButtonLine(OfferedCallButtons(), {});
    // The new windows missed earlier colour changes, and UpdateBackground acts only when the
    // state's colour differs from the row's.
    ColourControls(GetBackgroundColour());
}

// Serves both foldable areas: the arrow is returned through the reference into the caller's
// member, and the header sizer as the result, so that both can be reached later.
wxBoxSizer* LocalCallListItem::AddDetailsHeader(wxGenericStaticBitmap*& chevron, const char* name,
                                                void (LocalCallListItem::*toggle)()) {
    auto* header = new wxBoxSizer(wxHORIZONTAL);
    // A window of its own, so that it gets the clicks on every platform.
    chevron = new wxGenericStaticBitmap(this, wxID_ANY, m_chevronImages[0], wxDefaultPosition,
                                        wxDefaultSize, 0, name);
    // The member pointer is captured by value because the handler runs long after this call has
    // returned.
    chevron->Bind(wxEVT_LEFT_UP, [this, toggle](wxMouseEvent&) { (this->*toggle)(); });
    header->Add(chevron, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxTOP | wxBOTTOM, 5);
    header->Add(new wxStaticText(this, wxID_ANY, Tr(L"Details"), wxDefaultPosition, wxDefaultSize,
                                 0, "staticText"),
                1, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    m_detailsColumn->Add(header, 0, wxEXPAND);
    return header;
}

// The remote-party panel asks the server for the party's card and vCard as it is made: made
// with the row, it and its requests stood between a ringing call and its row on screen.
void LocalCallListItem::BuildTargetInfoPanel() {
    // Without a remoteParty callback the row has no such panel, and the area stays empty.
    if (m_targetInfoPanel != nullptr || !m_services.remoteParty) return;
    m_targetInfoPanel = new TargetInfoPanel(this, this, m_services.remoteParty());
    // From here on ColourControls recolours the panel with the row; the present colour has to be
    // set by hand.
    m_targetInfoPanel->SetBackgroundColour(GetBackgroundColour());
    // Keyboard order as the column shows it: before the call's information.
    m_targetInfoPanel->MoveBeforeInTabOrder(m_durationText);
    m_targetInfoArea->Add(m_targetInfoPanel, 1, wxEXPAND);
    // The party the call was meant for when it came through another, else the other end.
    std::string target = GetInitialTargetUser();
    if (target.empty()) target = m_channel->GetRemoteNameAddr().toString();
    // The target is set before the rows are applied and the update handler is called, so both run
    // with a panel that already has its party.
    m_targetInfoPanel->SetTarget(target);
    ApplyDetailsRows();
    OnTargetInfoPanelUpdated(m_targetInfoPanel);
}

// The duration text made here is the anchor BuildTargetInfoPanel uses for the keyboard order, so
// this has to run before that panel is made. The inner column is kept in a member because
// UpdateControls lays it out again after showing or hiding the duration.
void LocalCallListItem::BuildCallInfoLine(wxBoxSizer* column) {
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    m_callInfoColumn = new wxBoxSizer(wxVERTICAL);
    line->Add(m_callInfoColumn, 1, wxEXPAND);
    m_durationText = new wxStaticText(this, kDurationId, Tr(L"Duration: ") + L"00:00:00",
                                      wxDefaultPosition, wxDefaultSize, 0, "staticText");
    m_durationText->SetForegroundColour(TextColour(L"localcalllistitem-duration"));
    ForwardClicks(m_durationText);
    m_callInfoColumn->Add(m_durationText, 1, wxALL, 6);
    m_callInfoText = AddTextEx(L"localcalllistitem-callinfo");
    m_callInfoColumn->Add(m_callInfoText, 1, wxEXPAND | wxALL, 6);
    m_callInfoColumn->Layout();
    column->Add(line, 0, wxEXPAND);
}

// Makes the windows in the order of the CallButton values, which is the order on screen. The
// details column must exist, and an earlier line must have gone through DropButtonLine first, as
// the member is simply overwritten. The first set names the buttons the call offers, the second
// those that were shown before and keep their gap.
void LocalCallListItem::BuildButtonLine(const CallButtons& shown,
                                        const CallButtons& holdingPlaces) {
    m_buttonLine = new wxBoxSizer(wxHORIZONTAL);
    m_detailsColumn->Add(m_buttonLine, 0, wxEXPAND);
    for (int which = 0; which < kCallButtonCount; ++which) {
        // The gap between the hang-up and the ringer buttons.
        if (which == kRingerButton) m_buttonLine->AddSpacer(10);
        // A button no longer offered is still made when it holds a place. If recording was once
        // shown and the call is now on hold, its button is made here with the reserve flag and
        // then hidden by UpdateButtons, so the hold button does not move.
        if (!shown[which] && !holdingPlaces[which]) continue;
        // A new window starts out visible; the ShowButton loop in UpdateButtons hides those that
        // are not offered.
        wxWindow* button = MakeCallButton(static_cast<CallButton>(which));
        wxSizerItem* place = m_buttonLine->Add(button, 0, wxLEFT | wxTOP | wxBOTTOM, 5);
        if (holdingPlaces[which]) place->SetFlag(place->GetFlag() | wxRESERVE_SPACE_EVEN_IF_HIDDEN);
    }
    // The icons come last and take the width the buttons leave.
    BuildStatusIcons();
}

// Takes the line apart in a fixed order: collect the windows while the members still point to
// them, hide them, clear the members, remove the sizer, and destroy the windows later. It needs an
// existing line, whose lock and gauge are put in the list without a null check.
void LocalCallListItem::DropButtonLine() {
    std::vector<wxWindow*> windows = {m_lockBitmap, m_qualityGauge};
    for (int which = 0; which < kCallButtonCount; ++which)
        if (wxWindow* button = ExistingCallButton(static_cast<CallButton>(which)))
            windows.push_back(button);
    // The old windows live on until the deferred call runs; left visible, they would stand among
    // those of the new line.
    for (wxWindow* window : windows) window->Hide();
    // Cleared now, so that ExistingCallButton reports these buttons as not made and nothing
    // reaches a window that is about to go.
    m_keypadButton = m_recordButton = m_transferButton = m_addToMeetButton = m_parkButton =
        m_holdButton = m_answerButton = m_hangupButton = m_ringerButton = m_launchButton = nullptr;
    m_transferDropdown = nullptr;
    m_lockBitmap = nullptr;
    m_qualityGauge = nullptr;
    // Removing a sizer deletes it and its nested sizers but not the windows in them, which remain
    // children of the row.
    m_detailsColumn->Remove(m_buttonLine);
    m_buttonLine = nullptr;
    // A button's own click may have changed what the line offers: its handler is still running.
    CallAfter([windows] {
        // The list was copied into the handler because the members are null by now or already
        // point to the new line's windows. Should the row be deleted first, its pending calls go
        // with it and it destroys its children itself.
        for (wxWindow* window : windows) window->Destroy();
    });
}

// Maps a position in the line to its window, or to null when that button is not made, which lets
// callers loop over the buttons. The transfer position may hold either of two kinds of control, so
// TransferControl picks the one in use.
wxWindow* LocalCallListItem::ExistingCallButton(CallButton which) const {
    switch (which) {
        case kKeypadButton: return m_keypadButton;
        case kRecordButton: return m_recordButton;
        case kTransferButton: return TransferControl();
        case kAddToMeetButton: return m_addToMeetButton;
        case kParkButton: return m_parkButton;
        case kHoldButton: return m_holdButton;
        case kAnswerButton: return m_answerButton;
        case kHangupButton: return m_hangupButton;
        case kRingerButton: return m_ringerButton;
        case kLaunchButton: return m_launchButton;
        case kCallButtonCount: break;
    }
    return nullptr;
}

// Stores the new button in its member as well as returning it, since the refresh code works with
// the members. Null comes back only for kCallButtonCount, which is no button.
wxWindow* LocalCallListItem::MakeCallButton(CallButton which) {
    // The answer and hang-up buttons have a look of their own as the row's default button.
    const auto withDefaultLook = [](wxBitmapButtonEx* made, const std::wstring& base) {
        made->SetDefaultBitmap(Image(base + L"_default_n.png"));
        made->SetDefaultHoverBitmap(Image(base + L"_default_o.png"));
        made->SetDefaultSelectedBitmap(Image(base + L"_default_p.png"));
        return made;
    };
    wxWindow* button = nullptr;
    switch (which) {
        case kKeypadButton:
            button = m_keypadButton = NewButton(kKeypadId, L"dialpad", L"Open Keypad");
            break;
        case kRecordButton:
            button = m_recordButton = NewButton(kRecordId, L"record", L"Start Record");
            break;
        case kTransferButton: button = NewTransferControl(); break;
        case kAddToMeetButton:
            button = m_addToMeetButton = NewButton(kAddToMeetId, L"plus", L"Add Call to Meet");
            break;
        case kParkButton: button = m_parkButton = NewButton(kParkId, L"park", L"Park Call"); break;
        case kHoldButton:
            button = m_holdButton = NewButton(kHoldId, L"pause", L"Hold Call");
            ApplyImageSet(m_holdButton, m_holdImages, L"Hold Call");
            break;
        case kAnswerButton:
            button = m_answerButton =
                withDefaultLook(NewButton(kAnswerId, L"phone", L"Answer Call"), L"phone");
            break;
        case kHangupButton:
            button = m_hangupButton =
                withDefaultLook(NewButton(kHangupId, L"hangup", L"Hang up Call"), L"hangup");
            break;
        case kRingerButton:
            button = m_ringerButton = NewButton(kRingerId, L"mute_ring", L"Mute Ringer");
            // The muted state outlives the button: a line made anew during a silenced ring must
            // offer to unmute again. The member is assigned first because both setters work on
            // m_ringerButton.
            if (m_ringerMuted)
                SetRingerUnmuteLook();
            else
                SetRingerMuteLook();
            break;
        case kLaunchButton:
            button = m_launchButton = NewButton(kLaunchId, L"launch", L"Launch application");
            break;
        case kCallButtonCount: break;
    }
    return button;
}

// With the bypass setting the transfer button drops down its options.
wxWindow* LocalCallListItem::NewTransferControl() {
    // The setting is read each time the control is made. Just one of the two members is set, which
    // TransferControl relies on; DropButtonLine clears both, so a new line can change from one
    // kind to the other.
    if (!IsTransferDiversionBypassEnabled()) {
        m_transferButton = NewButton(kTransferId, L"transfer", L"Activate Transfer");
        return m_transferButton;
    }
    m_transferDropdown = new wxBitmapDropdownButton(
        this, kTransferId, Image(L"transfer_advanced_n.png"), Image(L"dropdown_msw_n.png"),
        GetTransferMenuContents(), wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
        wxDefaultValidator, "button");
    // The control has two parts, each with its own image per state: "d" gives
    // transfer_advanced_d.png for the main part and dropdown_msw_d.png for the arrow.
    const auto pair = [](const wchar_t* state) {
        return std::pair{Image(std::wstring(L"transfer_advanced_") + state + L".png"),
                         Image(std::wstring(L"dropdown_msw_") + state + L".png")};
    };
    const auto [disabledMain, disabledArrow] = pair(L"d");
    m_transferDropdown->SetBitmapsDisabled(disabledMain, disabledArrow);
    const auto [pressedMain, pressedArrow] = pair(L"p");
    m_transferDropdown->SetBitmapsSelected(pressedMain, pressedArrow);
    const auto [hoverMain, hoverArrow] = pair(L"o");
    m_transferDropdown->SetBitmapsHover(hoverMain, hoverArrow);
    const auto [focusMain, focusArrow] = pair(L"f");
    m_transferDropdown->SetBitmapsFocus(focusMain, focusArrow);
    m_transferDropdown->SetMainToolTip(Tr(L"Activate Transfer"));
    m_transferDropdown->SetArrowToolTip(Tr(L"Transfer Options"));
    // The menu has its own event, apart from a press of the main part.
    m_transferDropdown->Bind(wxEVT_BITMAP_DROPDOWN_MENU, &LocalCallListItem::OnTransferMenu, this);
    return m_transferDropdown;
}

// Nested sizers push the icons into the lower right corner: the outer one takes the rest of the
// line and sits at its bottom, the next is aligned to the right within it.
void LocalCallListItem::BuildStatusIcons() {
    auto* bottom = new wxBoxSizer(wxVERTICAL);
    m_buttonLine->Add(bottom, 1, wxALIGN_BOTTOM);
    auto* right = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(right, 0, wxALIGN_RIGHT);
    auto* icons = new wxBoxSizer(wxHORIZONTAL);
    right->Add(icons, 0, wxALL, 5);
    m_lockBitmap = new wxStaticBitmap(this, wxID_ANY, Image(L"lock_empty.png"), wxDefaultPosition,
                                      wxDefaultSize, 0, "staticBitmap");
    ForwardClicks(m_lockBitmap);
    icons->Add(m_lockBitmap);
    icons->AddSpacer(2);
    m_qualityGauge = new wxBitmapGauge(this, wxID_ANY, kQualityRange, Image(L"antenna_layer1.png"),
                                       Image(L"antenna_layer2.png"), wxDefaultPosition,
                                       wxDefaultSize, wxBORDER_NONE, "bitmapGauge");
    ForwardClicks(m_qualityGauge);
    icons->Add(m_qualityGauge);
    // UpdateLockImage remembers the level even while there is no lock icon, so a level reported
    // before the line existed, or before it was made anew, shows up here. The quality is put back
    // from its member in the same way.
    UpdateLockImage(m_encryptionLevel);
    UpdateNetworkQuality(m_qualityPercent);
}

// The normal image stands for the whole set: if it is already on the button, the other images and
// the tooltip are left alone too. Sets that are swapped on one button therefore need different
// normal images.
void LocalCallListItem::ApplyImageSet(wxBitmapButtonEx* button, const ImageSet& images,
                                      const std::wstring& toolTip) {
    // A look set anew, even the same, has GTK lay the whole window out again.
    if (button->GetBitmapLabel().IsSameAs(images[0])) return;
    button->SetBitmapLabel(images[0]);
    button->SetBitmapPressed(images[1]);
    button->SetBitmapDisabled(images[2]);
    button->SetBitmapHover(images[3]);
    button->SetBitmapFocus(images[4]);
    button->SetToolTip(Tr(toolTip));
}

// The flag is set even when there is no button, so MakeCallButton can choose the right look later.
// SetRingerUnmuteLook does the same for the muted state.
void LocalCallListItem::SetRingerMuteLook() {
    if (m_ringerButton != nullptr) ApplyImageSet(m_ringerButton, m_muteRingImages, L"Mute Ringer");
    m_ringerMuted = false;
}

void LocalCallListItem::SetRingerUnmuteLook() {
    if (m_ringerButton != nullptr)
        ApplyImageSet(m_ringerButton, m_unmuteRingImages, L"Unmute Ringer");
    m_ringerMuted = true;
}

}  // namespace gui
