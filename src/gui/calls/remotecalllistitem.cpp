#include "calls/remotecalllistitem.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>

#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "calls/calllistwindow.h"
#include "engine/core/ihttpcallchannel.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/iremotecallchannel.h"
#include "engine/core/remoteid.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"
#include "toolkit/bitmapbutton.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"
#include "toolkit/statictextex.h"

namespace gui {

namespace {

orlisk::LogChannel g_remoteRowChannel(L"gui");

std::wstring Tr(const std::wstring& text) { return wxGetTranslation(text).ToStdWstring(); }

const wxBitmap& Image(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

std::wstring ParamOf(const mdl::IRemoteCallChannel::Params& params, const std::wstring& name) {
    const auto found = params.find(name);
    return found != params.end() ? found->second : std::wstring();
}

// Local calls in these states are still being set up or held: a pick-up now would disturb them.
bool BlocksPickUp(mdl::ILocalCallChannel::State state) {
    using State = mdl::ILocalCallChannel::State;
    return state == State::kConnecting || state == State::kAlerting || state == State::kRinging ||
           state == State::kHolding;
}

}  // namespace

wxBEGIN_EVENT_TABLE(RemoteCallListItem, CallListItem)
    EVT_CONTEXT_MENU(RemoteCallListItem::OnContextMenu)
    EVT_MENU(RemoteCallListItem::kPickUpId, RemoteCallListItem::OnPickUpMenu)
    EVT_MENU(wxID_ANY, RemoteCallListItem::OnPickUpDeviceMenu)
wxEND_EVENT_TABLE()

RemoteCallListItem::RemoteCallListItem(CallListWindow* list, wxWindow* parent,
                                       std::shared_ptr<mdl::IRemoteCallChannel> call,
                                       Services services, wxWindowID id, const wxPoint& position,
                                       const wxSize& size, long style, const wxString& name)
    : CallListItem(list, kRemoteCall, parent, wxVERTICAL, id, position, size, style, name),
      m_list(list),
      m_call(std::move(call)),
      m_services(std::move(services)),
      m_deviceMenu(std::make_unique<wxMenu>()) {
    BuildControls();
    GetSizer()->Layout();
    Refresh();
    m_updatedConnection = m_call->ConnectUpdated([this] { OnStateChanged(); });
    m_terminatedConnection = m_call->ConnectTerminated([this] { OnTerminated(); });
    mdl::IRemoteCallChannel::Params local;
    m_call->GetLocalTargetParams(local);
    m_ctiInitialCallId = ParamOf(local, L"orlisk-cti-initial-callid");
}

RemoteCallListItem::~RemoteCallListItem() = default;

wxStaticTextEx* RemoteCallListItem::AddText(wxSizer* sizer, const wchar_t* colourKey, int flags) {
    auto* text = new wxStaticTextEx(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    0, "staticTextEx");
    text->SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    const Palette palette = Palette::Current();
    text->SetForegroundColour(palette.Ink(colourKey, *wxBLACK, palette.Window()));
    text->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) { NotifyClicked(event); });
    sizer->Add(text, 0, wxLEFT | wxTOP | wxBOTTOM | flags, 5);
    return text;
}

void RemoteCallListItem::BuildControls() {
    auto* firstLine = new wxBoxSizer(wxHORIZONTAL);
    GetSizer()->Add(firstLine, 0, wxEXPAND);
    auto* from = new wxBoxSizer(wxVERTICAL);
    auto* to = new wxBoxSizer(wxVERTICAL);
    auto* side = new wxBoxSizer(wxVERTICAL);
    for (wxBoxSizer* column : {from, to, side}) firstLine->Add(column, 1, wxEXPAND);

    m_fromName = AddText(from, L"remotecalllistitem-displayname", wxEXPAND);
    m_fromNumber = AddText(from, L"remotecalllistitem-number", wxEXPAND);
    m_fromMark = AddText(from, L"remotecalllistitem-externalinternal", 0);
    m_toName = AddText(to, L"remotecalllistitem-displayname", wxEXPAND);
    m_toNumber = AddText(to, L"remotecalllistitem-number", wxEXPAND);
    m_toMark = AddText(to, L"remotecalllistitem-externalinternal", 0);

    auto* stateLine = new wxBoxSizer(wxHORIZONTAL);
    side->Add(stateLine, 0, wxEXPAND);
    m_state = AddText(stateLine, L"remotecalllistitem-state", 0);
    stateLine->AddStretchSpacer();
    auto* buttonBox = new wxBoxSizer(wxHORIZONTAL);
    stateLine->Add(buttonBox, 0, wxRIGHT, 5);
    m_pickUpButton = new BitmapButton(this, Image(L"pickup_small_n.png"));
    m_pickUpButton->SetBitmapHover(Image(L"pickup_small_o.png"));
    m_pickUpButton->SetBitmapPressed(Image(L"pickup_small_p.png"));
    m_pickUpButton->SetBitmapFocus(Image(L"pickup_small_f.png"));
    m_pickUpButton->SetDefaultBitmap(Image(L"pickup_small_default_n.png"));
    m_pickUpButton->SetDefaultHoverBitmap(Image(L"pickup_small_default_o.png"));
    m_pickUpButton->SetDefaultSelectedBitmap(Image(L"pickup_small_default_p.png"));
    m_pickUpButton->SetToolTip(Tr(L"Pick up the call"));
    m_pickUpButton->ConnectClicked([this] { OnPickUpButton(); });
    // The stretch spacer before the box keeps the button at the right.
    buttonBox->Add(m_pickUpButton, 0, wxLEFT | wxTOP | wxBOTTOM, 5);
    m_history = AddText(side, L"remotecalllistitem-info", wxEXPAND);

    m_subject = AddText(GetSizer(), L"remotecalllistitem-info", wxEXPAND);
}

void RemoteCallListItem::Refresh() {
    mdl::RemoteId from, to;
    const bool hasFrom = m_call->GetFrom(from);
    const bool hasTo = m_call->GetTo(to);
    // A party the server's document lacks shows nothing rather than another party's words.
    const auto showParty = [](bool present, const std::wstring& name, const std::wstring& number,
                              bool internal, wxStaticTextEx* nameText, wxStaticTextEx* numberText,
                              wxStaticTextEx* mark) {
        nameText->Show(present && !name.empty());
        nameText->SetLabel(present ? name : L"");
        numberText->SetLabel(present ? number : L"");
        mark->SetLabel(present ? Tr(internal ? L"Internal" : L"External") : L"");
    };
    showParty(hasFrom, m_call->GetFromDisplayName(), m_call->GetFromNumber(),
              m_call->IsFromInternal(), m_fromName, m_fromNumber, m_fromMark);
    showParty(hasTo, m_call->GetToDisplayName(), m_call->GetToNumber(), m_call->IsToInternal(),
              m_toName, m_toNumber, m_toMark);
    m_state->SetLabel(Tr(m_call->GetStatusText()));
    m_pickUpButton->Show(PickUpAllowed());
    if (const std::wstring history = HistoryText(); !history.empty()) m_history->SetLabel(history);
    mdl::IRemoteCallChannel::Params remote;
    m_call->GetRemoteIdentityTargetParams(remote);
    m_subject->SetLabel(ParamOf(remote, L"subject"));
    m_default = m_call->CanPickUp();
    SetDefaultChild(m_default ? m_pickUpButton : nullptr);
    UpdateCampOnHighlight();
    Relayout();
}

bool RemoteCallListItem::PickUpAllowed() const {
    if (!m_call->CanPickUp()) return false;
    if (m_services.localCalls == nullptr) return true;
    for (const auto& call : m_services.localCalls->GetCalls()) {
        if (BlocksPickUp(call->GetState())) return false;
    }
    return true;
}

std::wstring RemoteCallListItem::HistoryText() const {
    mdl::DialogHistoryEntry::Kind kind{};
    if (!m_call->GetHistoryKind(kind)) return L"";
    static const std::pair<const wchar_t*, const wchar_t*> kWords[] = {
        {L"No answer", L""}, {L"Diverted", L" by"}, {L"Picked up", L" from"}, {L"Parked", L" by"}};
    const auto index = static_cast<std::size_t>(kind);
    if (index >= std::size(kWords)) return L"";
    std::wstring text = Tr(kWords[index].first);
    if (*kWords[index].second != L'\0') text += Tr(kWords[index].second);
    mdl::RemoteId party;
    if (!m_call->GetHistoryParty(party)) return text;
    const bool named = !party.GetDisplayName().empty();
    if (named) text += L" " + party.GetDisplayName();
    if (!party.GetPhoneNumber().empty()) text += (named ? L", " : L" ") + party.GetPhoneNumber();
    return text;
}

std::optional<long long> RemoteCallListItem::ParseWholeNumber(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text) {
        if (c > 0x7f) return std::nullopt;
        narrow += static_cast<char>(c);
    }
    // from_chars takes a minus sign only; a plus sign must be followed by a digit.
    std::string_view digits = narrow;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

void RemoteCallListItem::UpdateCampOnHighlight() {
    if (!m_call->CanPickUp()) return;
    mdl::RemoteId served;
    const bool found =
        m_call->IsFromReplacedSide() == 0 ? m_call->GetTo(served) : m_call->GetFrom(served);
    if (!found) return;
    mdl::IRemoteCallChannel::Params params;
    if (!m_call->GetTargetParamsFor(served.GetNameAddr().uri(), params)) return;
    if (params.find(L"x-camp-on-duration") == params.end()) return;
    const bool ownWait = ParamOf(params, L"x-attendant-user") == m_services.userId;
    const auto duration = ParseWholeNumber(ParamOf(params, L"x-camp-on-duration"));
    const auto wait =
        ParseWholeNumber(ParamOf(params, ownWait ? L"x-camp-on-wait" : L"x-camp-on-wait-group"));
    if (!duration || !wait) {
        ORLISK_LOG(g_remoteRowChannel, orlisk::sev::warning)
            << L"RemoteCallListItem::UpdateCampOnHighlight: camp-on values are not numbers: "
            << m_call->GetCallId();
        return;
    }
    const long long remaining = *wait - *duration;
    if (remaining < 1) {
        ShowAttention();
        return;
    }
    m_highlighted = false;
    SetBackgroundColour(Palette::Current().Window());
    const long long delayMs = std::min<long long>(remaining * 1000, INT32_MAX);
    m_highlightTimer = std::make_unique<mdl::AsyncExec>([this] { ShowAttention(); },
                                                        static_cast<int>(delayMs), true);
    wxWindow::Refresh();
}

void RemoteCallListItem::ShowAttention() {
    m_highlighted = true;
    SetBackgroundColour(Palette::Current().Surface(L"remotecalllistitem-attention-background",
                                                   wxColour(255, 234, 234)));
    wxWindow::Refresh();
}

void RemoteCallListItem::OnStateChanged() {
    if (m_call->IsLocalCall() || m_call->IsOwnDevice()) {
        m_list->DoRemoteCallTerminated(this);
        return;
    }
    Refresh();
}

void RemoteCallListItem::OnTerminated() {
    ORLISK_LOG(g_remoteRowChannel, orlisk::sev::info)
        << L"RemoteCallListItem::OnTerminated: Call: " << m_call->GetCallId();
    m_list->DoRemoteCallTerminated(this);
}

void RemoteCallListItem::OnContextMenu(wxContextMenuEvent&) {
    wxMenu menu;
    menu.Append(kPickUpId, Tr(L"Pickup call"));
    menu.Enable(kPickUpId, m_call->CanPickUp());
    PopupMenu(&menu);
}

void RemoteCallListItem::OnPickUpMenu(wxCommandEvent&) { m_call->PickUp(); }

std::vector<RemoteCallListItem::Device> RemoteCallListItem::MenuDevices(
    const std::vector<Device>& registered) {
    std::vector<Device> kept;
    for (const Device& device : registered) {
        const bool typeKept = std::any_of(kept.begin(), kept.end(), [&](const Device& other) {
            return other.deviceType == device.deviceType;
        });
        if (!typeKept) kept.push_back(device);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Device& a, const Device& b) { return a.deviceType < b.deviceType; });
    return kept;
}

void RemoteCallListItem::OnPickUpButton(bool popUp) {
    const bool callControl = m_services.callControlEnabled && m_services.callControlEnabled();
    if (m_ctiInitialCallId.empty() || !callControl) {
        m_call->PickUp();
        return;
    }
    m_deviceMenu = std::make_unique<wxMenu>();
    m_menuDevices = MenuDevices(m_services.registeredDevices ? m_services.registeredDevices()
                                                             : std::vector<Device>{});
    // Ids follow the entries, so every device type gets one and each maps back to its device.
    for (std::size_t i = 0; i < m_menuDevices.size(); ++i) {
        const std::wstring& type = m_menuDevices[i].deviceType;
        std::wstring label = m_services.answerPlaceLabel ? m_services.answerPlaceLabel(type) : L"";
        m_deviceMenu->Append(kFirstDeviceId + static_cast<int>(i), label.empty() ? type : label);
    }
    if (popUp) {
        const wxRect button = m_pickUpButton->GetRect();
        PopupMenu(m_deviceMenu.get(), button.GetLeft(), button.GetBottom());
    }
}

void RemoteCallListItem::OnPickUpDeviceMenu(wxCommandEvent& event) {
    const int id = event.GetId();
    if (id < kFirstDeviceId || id >= kFirstDeviceId + static_cast<int>(m_menuDevices.size())) {
        event.Skip();
        return;
    }
    PickUpOnMenuDevice(id);
}

void RemoteCallListItem::PickUpOnMenuDevice(int menuId) {
    const int index = menuId - kFirstDeviceId;
    if (index < 0 || index >= static_cast<int>(m_menuDevices.size())) return;
    if (!m_services.createHttpChannel) return;
    // Picking up on a device takes the call out of the server's park onto that device.
    if (const auto channel = m_services.createHttpChannel(m_call, m_ctiInitialCallId))
        channel->ResumePark(m_menuDevices[index]);
}

void RemoteCallListItem::Relayout() {
    GetSizer()->Layout();
    if (wxWindow* parent = GetParent()) parent->Layout();
    if (m_list != nullptr) m_list->wxWindow::Refresh();
}

wxWindow* RemoteCallListItem::GetDefaultChild() const {
    return m_default ? m_pickUpButton : nullptr;
}

std::wstring RemoteCallListItem::GetQueuedTimestamp() const { return m_call->GetQueuedTimestamp(); }
std::wstring RemoteCallListItem::GetMediaService() const { return m_call->GetMediaService(); }
bool RemoteCallListItem::IsPickUpShown() const { return m_pickUpButton->IsShown(); }
wxString RemoteCallListItem::GetFromNameLabel() const { return m_fromName->GetLabel(); }
bool RemoteCallListItem::IsFromNameShown() const { return m_fromName->IsShown(); }
wxString RemoteCallListItem::GetFromNumberLabel() const { return m_fromNumber->GetLabel(); }
wxString RemoteCallListItem::GetToNameLabel() const { return m_toName->GetLabel(); }
wxString RemoteCallListItem::GetToNumberLabel() const { return m_toNumber->GetLabel(); }
wxString RemoteCallListItem::GetStateLabel() const { return m_state->GetLabel(); }
wxString RemoteCallListItem::GetHistoryLabel() const { return m_history->GetLabel(); }
wxString RemoteCallListItem::GetSubjectLabel() const { return m_subject->GetLabel(); }
wxString RemoteCallListItem::GetFromMarkLabel() const { return m_fromMark->GetLabel(); }
wxString RemoteCallListItem::GetToMarkLabel() const { return m_toMark->GetLabel(); }

}  // namespace gui
