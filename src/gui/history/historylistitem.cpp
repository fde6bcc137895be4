#include "history/historylistitem.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "calls/icallmanager.h"
#include "desktop/isodatetime.h"
#include "engine/account/iappstatemanager.h"
#include "engine/account/useraccount.h"
#include "engine/core/icallcontrol.h"
#include "engine/core/icontact.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/remoteid.h"
#include "history/historylistwindow.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/validators.h"
#include "presence/ziruderitem.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/parseexception.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/statictextex2.h"
#include "toolkit/transferdataobject.h"

namespace gui {

namespace {

orlisk::LogChannel g_callLogRowChannel(L"gui");

struct Kind {
    const wchar_t* type;
    const wchar_t* icon;
    const char* tooltip;
    bool duration;
};

const Kind kKinds[] = {
    {L"incoming", L"call_log_in.png", wxTRANSLATE("Incoming Call"), true},
    {L"outgoing", L"call_log_out.png", wxTRANSLATE("Outgoing Call"), true},
    {L"missed", L"call_log_missed.png", wxTRANSLATE("Missed Call"), false},
};

const Kind* KindOf(const std::wstring& type) {
    for (const Kind& kind : kKinds)
        if (type == kind.type) return &kind;
    return nullptr;
}

const wxBitmap& Image(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

std::wstring Tr(const char* text) { return wxGetTranslation(text).ToStdWstring(); }

// The whole text read in the format; false when it does not fit or text follows.
bool ParseWhole(const std::wstring& text, const wchar_t* format, wxDateTime& out) {
    const wxString source(text);
    wxString::const_iterator end;
    return out.ParseFormat(source, format, wxDefaultDateTime, &end) && end == source.end();
}

std::wstring LowerCase(const std::wstring& text) { return wxString(text).Lower().ToStdWstring(); }

std::wstring RemoteName(mdl::ILocalCallChannel& call) {
    try {
        if (const std::shared_ptr<mdl::IContact> contact = call.GetRemoteContact())
            return contact->GetDisplayName();
    } catch (const std::exception& e) {
        ORLISK_LOG(g_callLogRowChannel, orlisk::sev::error)
            << L"HistoryListItem: no remote party of the dropped call: "
            << orlisk::Utf8ToWideString(e.what());
    }
    return L"";
}

}  // namespace

HistoryListItem::DropTarget::DropTarget(HistoryListItem& row)
    : wxDropTarget(new TransferDataObject()), row_(row) {}

wxDragResult HistoryListItem::DropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult suggested) {
    return OnDragOver(x, y, suggested);
}

wxDragResult HistoryListItem::DropTarget::OnDragOver(wxCoord, wxCoord, wxDragResult) {
    sip::NameAddr target;
    return row_.GetDestinationNameAddr(target) ? wxDragMove : wxDragNone;
}

bool HistoryListItem::DropTarget::OnDrop(wxCoord, wxCoord) {
    sip::NameAddr target;
    return row_.GetDestinationNameAddr(target);
}

wxDragResult HistoryListItem::DropTarget::OnData(wxCoord, wxCoord, wxDragResult suggested) {
    if (!GetData()) return wxDragNone;
    return TransferReceivedCall(suggested);
}

wxDragResult HistoryListItem::DropTarget::TransferReceivedCall(wxDragResult suggested) {
    const std::wstring& id = static_cast<TransferDataObject*>(GetDataObject())->GetChannelId();
    mdl::UserAccount* account = row_.list_.GetServices().account;
    mdl::ILocalCallManager* calls = account != nullptr ? account->GetLocalCallManager() : nullptr;
    const std::shared_ptr<mdl::ILocalCallChannel> call =
        calls != nullptr && !id.empty() ? calls->GetCall(id) : nullptr;
    if (!call) {
        ORLISK_LOG(g_callLogRowChannel, orlisk::sev::info)
            << L"HistoryListItem::DropTarget::TransferReceivedCall: no call of ours: "
            << id.substr(0, 64);
        return wxDragNone;
    }
    if (call->GetState() != mdl::ILocalCallChannel::kTerminated) row_.BlindTransferTo(*call);
    return suggested;
}

HistoryListItem::HistoryListItem(HistoryListWindow& list, const mdl::LogEvent& event, wxWindowID id,
                                 const wxPoint& position, const wxSize& size, long style,
                                 const wxString& name)
    : ListItem(&list, &list, wxVERTICAL, id, position, size, style, name),
      list_(list),
      event_(event),
      destination_(event.destination) {
    SetDropTarget(new DropTarget(*this));
    lineSizer_ = new wxBoxSizer(wxHORIZONTAL);
    auto* textSizer = new wxBoxSizer(wxVERTICAL);
    auto* nameSizer = new wxBoxSizer(wxHORIZONTAL);
    auto* asserted = new wxStaticBitmap(this, wxID_ANY, Image(L"asserted_empty.png"),
                                        wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    if (const Kind* kind = KindOf(event_.type)) {
        kindIconName_ = kind->icon;
        auto* icon = new wxStaticBitmap(this, wxID_ANY, Image(kindIconName_), wxDefaultPosition,
                                        wxDefaultSize, 0, "staticBitmap");
        icon->SetToolTip(wxGetTranslation(kind->tooltip));
        icon->Bind(wxEVT_LEFT_UP, &HistoryListItem::OnKindIconClicked, this);
        lineSizer_->Add(icon, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    }
    BuildTitle();
    titleText_ = new wxStaticTextEx2(this, wxID_ANY, label_, wxDefaultPosition, wxDefaultSize, 0,
                                     "wxStaticTextEx2");
    titleText_->SetAcceptsFocus(true);
    titleText_->SetAcceptsFocusFromKeyboard(true);
    if (!event_.isRead) {
        wxFont bold = titleText_->GetFont();
        bold.SetWeight(wxFONTWEIGHT_BOLD);
        titleText_->SetFont(bold);
        titleText_->SetLabel(label_);
    }
    titleText_->Bind(wxEVT_SET_FOCUS, &HistoryListItem::OnTitleFocus, this);
    nameSizer->Add(asserted, 0, wxRIGHT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 5);
    nameSizer->Add(titleText_, 1, wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 5);
    textSizer->Add(nameSizer, 0, wxEXPAND);
    SetTimeFromEvent();
    BuildDateLine(textSizer);
    lineSizer_->Add(textSizer, 1, wxALIGN_CENTER_VERTICAL);
    BuildButtons(lineSizer_);
    GetSizer()->Add(lineSizer_, 0, wxEXPAND);
    GetSizer()->Layout();
}

HistoryListItem::~HistoryListItem() {
    lookupConnection_.disconnect();
    transferConnections_.clear();
}

// The party's name: the server's, a local contact's for a number, else the destination's own
// display name, number or user; "Private" without any.
void HistoryListItem::BuildTitle() {
    std::wstring bracket;
    bool named = false;
    if (!event_.name.empty()) {
        title_ = event_.name;
        if (orlisk::IsValidPhoneNumber(title_)) {
            const std::wstring number = title_;
            const HistoryListWindow::Results cached = list_.GetCachedContact(number);
            if (!cached.empty()) {
                title_ = cached.begin()->second.fullName;
                label_ = title_ + L" (" + number + L")";
                named = true;
            } else {
                lookupConnection_ = list_.RequestContactLookup(
                    number, [this](const std::wstring& found, unsigned total,
                                   const HistoryListWindow::Results& contacts) {
                        OnContactFound(found, total, contacts);
                    });
            }
        } else if (!event_.remotePartyUri.empty()) {
            try {
                bracket = mdl::RemoteId(
                              sip::NameAddr(orlisk::ToNarrowString(event_.remotePartyUri)), false)
                              .GetPhoneNumber();
            } catch (const std::exception&) {
                bracket.clear();
            }
        }
    } else if (!destination_.empty()) {
        try {
            const mdl::RemoteId party(sip::NameAddr(orlisk::ToNarrowString(destination_)), false);
            if (!party.GetDisplayName().empty())
                title_ = party.GetDisplayName();
            else if (!party.GetPhoneNumber().empty())
                title_ = party.GetPhoneNumber();
            else
                title_ = orlisk::Utf8ToWideString(party.GetNameAddr().uri().user());
        } catch (const std::exception&) {
            title_ = destination_;
        }
    } else {
        title_ = Tr("Private");
    }
    if (named) return;
    label_ = title_;
    if (!bracket.empty() && bracket != title_) label_ = title_ + L" (" + bracket + L")";
}

// An ISO time stamp stands alone; otherwise the date and the time of day come apart.
void HistoryListItem::SetTimeFromEvent() {
    dateTime_ = wxDateTime();
    if (event_.time.empty()) return;
    wxDateTime parsed;
    if (ParseIsoDateTime(event_.time, parsed)) {
        dateTime_ = parsed;
        return;
    }
    wxDateTime day;
    wxDateTime clock;
    if (event_.date.empty() || !ParseWhole(event_.date, L"%d/%m/%Y", day)) return;
    // A time of day that does not read leaves the call without a time rather than at midnight.
    if (!ParseWhole(event_.time, L"%H:%M", clock)) return;
    day.SetHour(clock.GetHour());
    day.SetMinute(clock.GetMinute());
    day.SetSecond(0);
    dateTime_ = day;
}

std::int64_t HistoryListItem::GetTimeKey() const {
    if (!dateTime_.IsValid()) return std::numeric_limits<std::int64_t>::min();
    return dateTime_.GetValue().GetValue();
}

void HistoryListItem::BuildDateLine(wxBoxSizer* textSizer) {
    std::wstring text = L"    ";
    if (dateTime_.IsValid())
        text += (dateTime_.Format(L"%x") + L" " + dateTime_.Format(L"%X")).ToStdWstring();
    const Kind* kind = KindOf(event_.type);
    if (kind != nullptr && kind->duration && !event_.duration.empty())
        text += (dateTime_.IsValid() ? L"  |  " : L"") + event_.duration;
    dateText_ =
        new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    dateText_->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent&) { Dial(); });
    dateText_->SetForegroundColour(
        GetAppColour(L"historylistitem-duration", wxColour(192, 192, 192)));
    wxFont smaller = dateText_->GetFont();
    smaller.SetPointSize(std::max(1, smaller.GetPointSize() - 1));
    dateText_->SetFont(smaller);
    textSizer->Add(dateText_, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);
}

void HistoryListItem::BuildButtons(wxBoxSizer* lineSizer) {
    if (destination_.empty()) {
        lineSizer->Add(18, 18);
        return;
    }
    dialButton_ =
        new wxBitmapButtonEx(this, kDialButtonId, Image(L"phone_small_n.png"), wxDefaultPosition,
                             wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button");
    dialButton_->SetBitmapCurrent(Image(L"phone_small_o.png"));
    dialButton_->SetBitmapPressed(Image(L"phone_small_p.png"));
    dialButton_->SetBitmapFocus(Image(L"phone_small_f.png"));
    dialButton_->SetToolTip(_("Dial Number"));
    dialButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Dial(); });
    lineSizer->Add(dialButton_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    transferButton_ = new wxBitmapButtonEx(this, kTransferButtonId, Image(L"transfer_small_n.png"),
                                           wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
                                           wxDefaultValidator, "button");
    transferButton_->SetBitmapFocus(Image(L"transfer_small_f.png"));
    transferButton_->SetBitmapPressed(Image(L"transfer_small_p.png"));
    transferButton_->SetBitmapCurrent(Image(L"transfer_small_o.png"));
    transferButton_->SetToolTip(_("Transfer to here"));
    transferButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { TransferHere(); });
    lineSizer->Add(transferButton_, 0, wxRIGHT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 5);
    transferButton_->Hide();

    mdl::UserAccount* account = list_.GetServices().account;
    if (account == nullptr) return;
    mdl::IAppStateManager& state = account->GetAppStateManager();
    if (state.GetTransferCall() != nullptr) ShowTransferButton();
    transferConnections_.push_back(state.ConnectTransferCallSet([this] { ShowTransferButton(); }));
    transferConnections_.push_back(
        state.ConnectTransferCallCleared([this] { HideTransferButton(); }));
}

wxString HistoryListItem::GetNameLabel() const { return titleText_->GetValue(); }

wxString HistoryListItem::GetDateLine() const { return dateText_->GetLabel(); }

bool HistoryListItem::IsTitleBold() const {
    return titleText_->GetFont().GetWeight() == wxFONTWEIGHT_BOLD;
}

std::vector<std::wstring> HistoryListItem::SplitWords(const std::wstring& text) {
    std::vector<std::wstring> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(L' ', start);
        if (end == std::wstring::npos) end = text.size();
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

bool HistoryListItem::GetDestinationNameAddr(sip::NameAddr& out) const {
    if (destination_.empty()) return false;
    try {
        out = sip::NameAddr(orlisk::ToNarrowString(destination_));
    } catch (const sip::ParseException&) {
        ORLISK_LOG(g_callLogRowChannel, orlisk::sev::trace)
            << L"HistoryListItem, Can't parse destination: " << destination_;
        return false;
    }
    if (!title_.empty()) out.displayName() = orlisk::ToNarrowString(title_);
    return true;
}

bool HistoryListItem::Match(std::vector<std::wstring> words) const {
    if (words.empty()) return true;
    std::vector<std::wstring> tokens = SplitWords(title_);
    ORLISK_LOG(g_callLogRowChannel, orlisk::sev::trace)
        << L"HistoryListItem::Match: matching value " << title_;
    for (const std::wstring& word : words) {
        // More words than the name has: the name is used up and matches.
        if (tokens.empty()) return true;
        const std::wstring wanted = LowerCase(word);
        const auto token = std::find_if(tokens.begin(), tokens.end(), [&](const std::wstring& t) {
            return LowerCase(t).starts_with(wanted);
        });
        if (token == tokens.end()) return false;
        tokens.erase(token);
    }
    return true;
}

void HistoryListItem::Dial() {
    sip::NameAddr target;
    if (!GetDestinationNameAddr(target)) return;
    mdl::ICallManager* calls = list_.GetServices().calls;
    if (calls == nullptr) {
        ORLISK_LOG(g_callLogRowChannel, orlisk::sev::info) << L"HistoryListItem::Dial: no calls";
        return;
    }
    calls->CallAddress(target);
}

void HistoryListItem::BlindTransferTo(mdl::ILocalCallChannel& call) {
    // Owns itself once armed.
    auto* card = new mdl::ZiruDerItem(list_.GetServices().cards, mdl::ZiruDerItemType::Notice,
                                      mdl::ZiruDerCloseMode::Default);
    card->AddTextMember(
        orlisk::FillPlaceholders(Tr("Blind transfer: %1% to %2%"), {RemoteName(call), title_}));
    card->SetAutoClose(mdl::ZiruDerAutoClose::Short);
    sip::NameAddr target;
    if (!GetDestinationNameAddr(target)) return;
    call.TransferTo(mdl::RemoteId(target, false), false, false, true);
}

void HistoryListItem::TransferHere() {
    mdl::UserAccount* account = list_.GetServices().account;
    if (account == nullptr) return;
    mdl::IAppStateManager& state = account->GetAppStateManager();
    mdl::ICallControl* call = state.GetTransferCall();
    if (call == nullptr) {
        ORLISK_LOG(g_callLogRowChannel, orlisk::sev::info)
            << L"HistoryListItem::TransferHere: no call waits for a target";
        return;
    }
    sip::NameAddr target;
    if (!GetDestinationNameAddr(target)) return;
    call->TransferTo(mdl::RemoteId(target, false), false, false, true);
    state.FireTransferTargetChosen();
}

void HistoryListItem::ShowTransferButton() {
    if (transferButton_ == nullptr) return;
    lineSizer_->Show(transferButton_, true);
    if (wxWindow* parent = GetParent()) parent->Layout();
    Layout();
}

void HistoryListItem::HideTransferButton() {
    if (transferButton_ == nullptr) return;
    lineSizer_->Show(transferButton_, false);
    if (wxWindow* parent = GetParent()) parent->Layout();
    Layout();
}

void HistoryListItem::OnContactFound(const std::wstring& number, unsigned,
                                     const HistoryListWindow::Results& contacts) {
    if (contacts.empty()) return;
    title_ = contacts.begin()->second.fullName;
    label_ = title_ + L" (" + number + L")";
    titleText_->SetLabel(label_);
    Layout();
}

void HistoryListItem::NotifyClicked(wxMouseEvent& event) {
    ListItem::NotifyClicked(event);
    event.Skip();
}

void HistoryListItem::OnKindIconClicked(wxMouseEvent& event) { NotifyClicked(event); }

void HistoryListItem::OnCurrentChanged(bool) {}

void HistoryListItem::OnSelectedChanged(bool) {}

void HistoryListItem::OnHoverStart() {}

void HistoryListItem::OnHoverEnd() {}

// Making the row current would take the focus to the row itself; the name keeps it, so the
// user can select its text.
void HistoryListItem::OnTitleFocus(wxFocusEvent& event) {
    event.Skip();
    titleText_->Unbind(wxEVT_SET_FOCUS, &HistoryListItem::OnTitleFocus, this);
    if (IsCurrent())
        TakeFocus(true);
    else
        list_.SetCurrentItem(this);
    titleText_->SetFocus();
    titleText_->Bind(wxEVT_SET_FOCUS, &HistoryListItem::OnTitleFocus, this);
}

}  // namespace gui
