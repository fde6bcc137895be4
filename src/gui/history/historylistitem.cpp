/*
 * Fills a reusable row window with a call-log entry and turns clicks, drops and focus on it into
 * calls, transfers and selection. ShowEntry copies the entry's texts into the controls and ends in
 * ShowButtons, which also runs whenever the account's state manager signals that a call began or
 * stopped waiting for a target. Dial, BlindTransferTo and TransferHere read the bound entry afresh
 * through GetCall and go on only if its destination parses into a name-address. A dropped call
 * passes through DropTarget to BlindTransferTo, while the transfer button passes the state
 * manager's waiting call to TransferHere.
 */
#include "history/historylistitem.h"

#include <algorithm>
#include <utility>

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "calls/icallmanager.h"
#include "engine/account/iappstatemanager.h"
#include "engine/account/useraccount.h"
#include "engine/core/icallcontrol.h"
#include "engine/core/icontact.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/remoteid.h"
#include "history/historyentry.h"
#include "history/historylistwindow.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "presence/ziruderitem.h"
#include "sipstack/message/nameaddr.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"
#include "toolkit/statictextex2.h"
#include "toolkit/transferdataobject.h"

namespace gui {

namespace {

orlisk::LogChannel g_callLogRowChannel(L"gui");

const wxBitmap& Image(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

std::wstring Tr(const char* text) { return wxGetTranslation(text).ToStdWstring(); }

// Gives an empty name when the call has no remote contact or asking for it throws. BlindTransferTo
// asks for this name before it transfers, so an exception let through here would stop the transfer
// for the sake of a notice text.
std::wstring RemoteName(mdl::ILocalCallChannel& call) {
    try {
        if (const std::shared_ptr<mdl::IContact> contact = call.GetRemoteContact())
            return contact->GetDisplayName();
    } catch (const std::exception& e) {
        ORLISK_LOG(g_callLogRowChannel, orlisk::sev::error)
            << L"HistoryListItem::BlindTransferTo: no remote party of the dropped call: "
            << orlisk::Utf8ToWideString(e.what());
    }
    return L"";
}

// Changes its own copy of the font, so a control shows the new weight only once the result is set
// back on it.
wxFont WithWeight(wxFont font, wxFontWeight weight) {
    font.SetWeight(weight);
    return font;
}

}  // namespace

HistoryListItem::DropTarget::DropTarget(HistoryListItem& row)
    : wxDropTarget(new TransferDataObject()), row_(row) {}

// Parses the destination and drops the result: only success counts. It is worked out anew for each
// drag event, because the row window may be bound to another call in the meantime.
bool HistoryListItem::DropTarget::Accepts() const {
    sip::NameAddr target;
    const HistoryEntry* call = row_.GetCall();
    return call != nullptr && call->GetDestinationNameAddr(target);
}

wxDragResult HistoryListItem::DropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult suggested) {
    return OnDragOver(x, y, suggested);
}

wxDragResult HistoryListItem::DropTarget::OnDragOver(wxCoord, wxCoord, wxDragResult) {
    return Accepts() ? wxDragMove : wxDragNone;
}

// A false answer ends the drop here, as the toolkit then does not go on to OnData.
bool HistoryListItem::DropTarget::OnDrop(wxCoord, wxCoord) { return Accepts(); }

wxDragResult HistoryListItem::DropTarget::OnData(wxCoord, wxCoord, wxDragResult suggested) {
    // GetData copies the dropped payload into the data object; before it succeeds there is no
    // channel id of this drop to read.
    if (!GetData()) return wxDragNone;
    return TransferReceivedCall(suggested);
}

wxDragResult HistoryListItem::DropTarget::TransferReceivedCall(wxDragResult suggested) {
    // The cast holds because the constructor gave the base class a TransferDataObject and nothing
    // here replaces it.
    const std::wstring& id = static_cast<TransferDataObject*>(GetDataObject())->GetChannelId();
    mdl::UserAccount* account = row_.list_.GetServices().account;
    mdl::ILocalCallManager* calls = account != nullptr ? account->GetLocalCallManager() : nullptr;
    // An empty id is not looked up and ends like an unknown one. The shared pointer keeps the call
    // alive until the transfer has been asked for.
    const std::shared_ptr<mdl::ILocalCallChannel> call =
        calls != nullptr && !id.empty() ? calls->GetCall(id) : nullptr;
    if (!call) {
        // The id comes from the drag payload and may have any length, so the log takes 64
        // characters at most: of an id of 200 the first 64, a shorter one whole.
        ORLISK_LOG(g_callLogRowChannel, orlisk::sev::info)
            << L"HistoryListItem::DropTarget::TransferReceivedCall: no call of ours: "
            << id.substr(0, 64);
        return wxDragNone;
    }
    // A call that has already ended is left alone, yet the drop still reports the suggested
    // result, since the payload did name a known call.
    if (call->GetState() != mdl::ILocalCallChannel::kTerminated) row_.BlindTransferTo(*call);
    return suggested;
}

HistoryListItem::HistoryListItem(HistoryListWindow& list)
    : VirtualListItem(&list, wxVERTICAL, "HistoryListItem"), list_(list) {
    // The window takes ownership of the drop target, which is why the target may hold a plain
    // reference to the row.
    SetDropTarget(new DropTarget(*this));
    lineSizer_ = new wxBoxSizer(wxHORIZONTAL);
    auto* textSizer = new wxBoxSizer(wxVERTICAL);
    auto* nameSizer = new wxBoxSizer(wxHORIZONTAL);
    auto* asserted = new wxStaticBitmap(this, wxID_ANY, Image(L"asserted_empty.png"),
                                        wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    // This image only gives the control a first size; ShowEntry sets the one that fits the call or
    // hides the icon.
    kindIcon_ = new wxStaticBitmap(this, wxID_ANY, Image(L"call_log_in.png"), wxDefaultPosition,
                                   wxDefaultSize, 0, "staticBitmap");
    // Mouse events do not climb from a child window to its parent, so without this a click on the
    // icon would not count as a click on the row.
    kindIcon_->Bind(wxEVT_LEFT_UP, &HistoryListItem::OnKindIconClicked, this);
    lineSizer_->Add(kindIcon_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    titleText_ = new wxStaticTextEx2(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                     wxDefaultSize, 0, "wxStaticTextEx2");
    titleText_->SetAcceptsFocus(true);
    titleText_->SetAcceptsFocusFromKeyboard(true);
    titleText_->Bind(wxEVT_SET_FOCUS, &HistoryListItem::OnTitleFocus, this);
    nameSizer->Add(asserted, 0, wxRIGHT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 5);
    nameSizer->Add(titleText_, 1, wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 5);
    textSizer->Add(nameSizer, 0, wxEXPAND);

    dateText_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                 "staticText");
    dateText_->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent&) { Dial(); });
    dateText_->SetForegroundColour(Palette::Current().Ink(
        L"historylistitem-duration", wxColour(192, 192, 192), dateText_->GetBackgroundColour()));
    wxFont smaller = dateText_->GetFont();
    // One point smaller than the default but never below 1: 9 becomes 8, and 1 stays 1.
    smaller.SetPointSize(std::max(1, smaller.GetPointSize() - 1));
    dateText_->SetFont(smaller);
    textSizer->Add(dateText_, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);
    // The text column alone has a stretch factor, so it takes the spare width and pushes the
    // buttons to the right edge.
    lineSizer_->Add(textSizer, 1, wxALIGN_CENTER_VERTICAL);

    dialButton_ =
        new wxBitmapButtonEx(this, kDialButtonId, Image(L"phone_small_n.png"), wxDefaultPosition,
                             wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button");
    dialButton_->SetBitmapCurrent(Image(L"phone_small_o.png"));
    dialButton_->SetBitmapPressed(Image(L"phone_small_p.png"));
    dialButton_->SetBitmapFocus(Image(L"phone_small_f.png"));
    dialButton_->SetToolTip(_("Dial Number"));
    dialButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Dial(); });
    lineSizer_->Add(dialButton_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    transferButton_ = new wxBitmapButtonEx(this, kTransferButtonId, Image(L"transfer_small_n.png"),
                                           wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
                                           wxDefaultValidator, "button");
    transferButton_->SetBitmapFocus(Image(L"transfer_small_f.png"));
    transferButton_->SetBitmapPressed(Image(L"transfer_small_p.png"));
    transferButton_->SetBitmapCurrent(Image(L"transfer_small_o.png"));
    transferButton_->SetToolTip(_("Transfer to here"));
    transferButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { TransferHere(); });
    lineSizer_->Add(transferButton_, 0, wxRIGHT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 5);
    // Keeps the row's right edge where the dial button stands on a call without a destination.
    lineSizer_->Add(18, 18);
    GetSizer()->Add(lineSizer_, 0, wxEXPAND);

    // Without an account nothing is connected, and the buttons are then updated only by ShowEntry.
    if (mdl::UserAccount* account = list_.GetServices().account) {
        mdl::IAppStateManager& state = account->GetAppStateManager();
        transferConnections_.push_back(state.ConnectTransferCallSet([this] { ShowButtons(); }));
        transferConnections_.push_back(state.ConnectTransferCallCleared([this] { ShowButtons(); }));
    }
}

// The callbacks capture the row, so its hold on the connections is given up first, while the
// controls that ShowButtons touches still exist.
HistoryListItem::~HistoryListItem() { transferConnections_.clear(); }

// The cast is unchecked: only HistoryEntry objects may be bound to this row. With no entry bound
// the result is null, which callers must test.
const HistoryEntry* HistoryListItem::GetCall() const {
    return static_cast<const HistoryEntry*>(GetEntry());
}

void HistoryListItem::ShowEntry(const ListEntry& entry) {
    const auto& call = static_cast<const HistoryEntry&>(entry);
    // The entry bound (none while the row is only measured) asks for its number's name.
    if (auto* bound = static_cast<HistoryEntry*>(GetEntry())) list_.LookUp(*bound);
    kindIconName_ = call.GetKindIconName();
    // For an event of another type the old bitmap stays in the control, and the line below hides
    // it.
    if (!kindIconName_.empty()) {
        kindIcon_->SetBitmap(Image(kindIconName_));
        kindIcon_->SetToolTip(call.GetKindTooltip());
    }
    lineSizer_->Show(kindIcon_, !kindIconName_.empty());
    const wxFontWeight weight = call.GetEvent().isRead ? wxFONTWEIGHT_NORMAL : wxFONTWEIGHT_BOLD;
    // Rows are reused while scrolling, so the font is set only when the weight really differs from
    // that of the call shown before.
    if (titleText_->GetFont().GetWeight() != weight)
        titleText_->SetFont(WithWeight(titleText_->GetFont(), weight));
    titleText_->SetLabel(call.GetLabel());
    dateText_->SetLabel(call.GetDateLine());
    // Comes last because it lays the row out, which has to take in the new icon and texts.
    ShowButtons();
}

// The dial button stands in the place of the spacer for a call with a destination; the transfer
// button beside it while a call waits for a target.
void HistoryListItem::ShowButtons() {
    // Reads the bound entry, not the one given to ShowEntry. A row that is only measured has none,
    // so it is laid out with the spacer and no buttons.
    const HistoryEntry* call = GetCall();
    const bool dialable = call != nullptr && !call->GetDestination().empty();
    mdl::UserAccount* account = list_.GetServices().account;
    const bool waiting =
        account != nullptr && account->GetAppStateManager().GetTransferCall() != nullptr;
    lineSizer_->Show(dialButton_, dialable);
    lineSizer_->Show(transferButton_, dialable && waiting);
    // The spacer has no window to name it by, so it is found as the last item of the line. An item
    // added after it would be shown and hidden in its place.
    lineSizer_->Show(lineSizer_->GetItemCount() - 1, !dialable);
    Layout();
}

wxString HistoryListItem::GetNameLabel() const { return titleText_->GetValue(); }

wxString HistoryListItem::GetDateLine() const { return dateText_->GetLabel(); }

bool HistoryListItem::IsTitleBold() const {
    return titleText_->GetFont().GetWeight() == wxFONTWEIGHT_BOLD;
}

std::wstring HistoryListItem::GetKindIconName() const { return kindIconName_; }

void HistoryListItem::Dial() {
    const HistoryEntry* call = GetCall();
    sip::NameAddr target;
    // The parsed address also carries the row's title as display name, so a name found in the
    // local contacts goes along with the call.
    if (call == nullptr || !call->GetDestinationNameAddr(target)) return;
    mdl::ICallManager* calls = list_.GetServices().calls;
    if (calls == nullptr) {
        ORLISK_LOG(g_callLogRowChannel, orlisk::sev::info) << L"HistoryListItem::Dial: no calls";
        return;
    }
    calls->CallAddress(target);
}

void HistoryListItem::BlindTransferTo(mdl::ILocalCallChannel& call) {
    const HistoryEntry* party = GetCall();
    sip::NameAddr target;
    // Checked before the notice is made, so a destination that does not parse announces nothing.
    if (party == nullptr || !party->GetDestinationNameAddr(target)) return;
    // Owns itself once armed.
    auto* card = new mdl::ZiruDerItem(list_.GetServices().cards, mdl::ZiruDerItemType::Notice,
                                      mdl::ZiruDerCloseMode::Default);
    // With a call from Anna dropped on Bob's row the untranslated text reads "Blind transfer: Anna
    // to Bob". The title is used, not the label, so no bracketed number appears.
    card->AddTextMember(orlisk::FillPlaceholders(Tr("Blind transfer: %1% to %2%"),
                                                 {RemoteName(call), party->GetTitle()}));
    card->SetAutoClose(mdl::ZiruDerAutoClose::Short);
    call.TransferTo(mdl::RemoteId(target, false), false, false, true);
}

void HistoryListItem::TransferHere() {
    mdl::UserAccount* account = list_.GetServices().account;
    const HistoryEntry* party = GetCall();
    if (account == nullptr || party == nullptr) return;
    mdl::IAppStateManager& state = account->GetAppStateManager();
    // Asked again at the click, as the waiting call may have gone since the button was shown.
    mdl::ICallControl* call = state.GetTransferCall();
    if (call == nullptr) {
        ORLISK_LOG(g_callLogRowChannel, orlisk::sev::info)
            << L"HistoryListItem::TransferHere: no call waits for a target";
        return;
    }
    sip::NameAddr target;
    if (!party->GetDestinationNameAddr(target)) return;
    call->TransferTo(mdl::RemoteId(target, false), false, false, true);
    // Fired only after the transfer has been asked for; the early returns above leave listeners
    // untold that a target was chosen.
    state.FireTransferTargetChosen();
}

// Skipping the event after the base class has dealt with it lets the toolkit's own mouse handling
// go on.
void HistoryListItem::NotifyClicked(wxMouseEvent& event) {
    ListItem::NotifyClicked(event);
    event.Skip();
}

void HistoryListItem::OnKindIconClicked(wxMouseEvent& event) { NotifyClicked(event); }

// Deliberately empty, as is the next method: the base class's reaction does not run, and the row
// looks the same whether current or selected.
void HistoryListItem::OnCurrentChanged(bool) {}

void HistoryListItem::OnSelectedChanged(bool) {}

// Making the row current would take the focus to the row itself; the name keeps it, so the
// user can select its text.
void HistoryListItem::OnTitleFocus(wxFocusEvent& event) {
    // Lets the control do its own focus handling as well.
    event.Skip();
    if (GetEntry() == nullptr) return;
    // The calls below move the focus away and back to the name. Were the handler still bound, that
    // return would enter it again. The exit for a row without an entry lies before this line, so
    // it leaves the handler bound.
    titleText_->Unbind(wxEVT_SET_FOCUS, &HistoryListItem::OnTitleFocus, this);
    if (IsCurrent())
        TakeFocus(true);
    else
        list_.SetCurrentItem(GetEntry());
    titleText_->SetFocus();
    titleText_->Bind(wxEVT_SET_FOCUS, &HistoryListItem::OnTitleFocus, this);
}

}  // namespace gui
