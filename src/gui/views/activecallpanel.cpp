#include "views/activecallpanel.h"

#include <algorithm>
#include <stdexcept>

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "engine/calls/icalldiversions.h"
#include "engine/core/iadhocconfchannel.h"
#include "engine/core/icontact.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/remoteid.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "sipstack/message/nameaddr.h"
#include "toolkit/guiservices.h"
#include "toolkit/linkbutton.h"
#include "toolkit/palette.h"
#include "toolkit/windowfreezer.h"
#include "views/abstractview.h"
#include "views/iviewservices.h"

namespace gui {

namespace {

orlisk::LogChannel g_activeCallChannel(L"gui");

using State = mdl::ILocalCallChannel::State;

std::wstring Tr(const wchar_t* text) { return wxGetTranslation(text).ToStdWstring(); }

// Middle ellipsis for texts too long for the bar.
constexpr long kEllipsizedText = wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE;
// A long name keeps its start.
constexpr long kCallerText = wxST_ELLIPSIZE_END | wxST_NO_AUTORESIZE;
// Around each text of the top row, and around each link.
constexpr int kTextBorder = 5;
constexpr int kLinkBorder = 3;

wxStaticText* AddText(wxWindow* parent, long style) {
    return new wxStaticText(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            style, "staticText");
}

// "Name (number)", or the name alone when the number reads the same.
std::wstring CallerText(const mdl::IContact& contact) {
    const std::wstring name = contact.GetDisplayName();
    const std::wstring number = contact.GetNumberOrAddress();
    if (number == name || number.empty()) return name;
    if (name.empty()) return number;
    return name + L" (" + number + L")";
}

// Who diverted the call last; empty when it was not diverted.
std::wstring DivertingParty(mdl::ILocalCallChannel& call) {
    const auto* diverted = dynamic_cast<const mdl::ICallDiversions*>(&call);
    if (diverted == nullptr || diverted->GetDiversions().empty()) return {};
    const mdl::DiversionInfo& latest = diverted->GetDiversions().front();
    if (!latest.privacy.empty() && latest.privacy != L"off") return Tr(L"Anonymous");
    try {
        const mdl::RemoteId party(latest.divertingParty, false);
        return party.IsAnonymous() ? Tr(L"Anonymous") : party.GetDisplayString();
    } catch (const std::invalid_argument& e) {
        ORLISK_LOG(g_activeCallChannel, orlisk::sev::warning)
            << L"ActiveCallPanel::UpdateCallInfo: unusable diverting party: " << e.what();
        return Tr(L"Anonymous");
    }
}

}  // namespace

ActiveCallPanel::ActiveCallPanel(AbstractView* view, wxWindow* parent, wxSizer* outer, int growth)
    : AbstractPanel(parent, outer, wxVERTICAL, growth),
      calls_(GetViewServices() != nullptr ? GetViewServices()->GetLocalCallManager() : nullptr) {
    SetBackgroundColour(
        Palette::Current().Surface(L"activecallpanel-background", wxColour(255, 255, 255)));

    topRow_ = new wxBoxSizer(wxHORIZONTAL);
    caller_ = AddText(this, kCallerText);
    wxFont large = GetFont();
    large.SetPointSize(large.GetPointSize() + 2);
    wxFont bold = large;
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    caller_->SetFont(bold);
    topRow_->Add(caller_, 0, wxEXPAND | wxALL, kTextBorder);
    state_ = AddText(this, kEllipsizedText);
    state_->SetFont(large);
    topRow_->Add(state_, 0, wxEXPAND | wxALL, kTextBorder);
    topRow_->AddStretchSpacer(1);
    answer_ = new LinkButton(this, Tr(L"Answer"), wxBORDER_NONE);
    answer_->SetToolTip(Tr(L"Answer Call"));
    topRow_->Add(answer_, 0, wxALL, kLinkBorder);
    hangup_ = new LinkButton(this, Tr(L"Hangup"), wxBORDER_NONE);
    hangup_->SetToolTip(Tr(L"Hang up Call"));
    topRow_->Add(hangup_, 0, wxALL, kLinkBorder);
    options_ = new LinkButton(this, Tr(L"Call Options"), wxBORDER_NONE);
    topRow_->Add(options_, 0, wxALL, kLinkBorder);
    links_.emplace_back(answer_->ConnectClicked([this] { Answer(); }));
    links_.emplace_back(hangup_->ConnectClicked([this] { Hangup(); }));
    links_.emplace_back(
        options_->ConnectMenuContentRequest([this] { return GetCallOptionsMenu(); }));
    links_.emplace_back(options_->ConnectMenuItemSelected(
        [this](int index, const std::wstring&) { OnCallOptionSelected(index); }));
    topRow_->Layout();
    GetMainSizer()->Add(topRow_, 0, wxEXPAND, 0);

    for (wxStaticText** text : {&information_, &diverted_}) {
        *text = AddText(this, kEllipsizedText);
        // They take the panel's width as it comes and shorten to it.
        (*text)->SetMinSize(wxSize(0, -1));
        GetMainSizer()->Add(*text, 0, wxEXPAND | wxLEFT | wxBOTTOM, 5);
    }

    if (calls_ != nullptr) {
        if (auto call = PickCurrentCall(*calls_)) {
            TakeCall(call);
        } else {
            ShowRows(false);
            helpAvailable_(false);
        }
        created_ = calls_->ConnectCallCreated([this](const auto& call) { OnCallCreated(call); });
        terminated_ =
            calls_->ConnectCallTerminated([this](const auto& call) { OnCallTerminated(call); });
    } else {
        ShowRows(false);
    }
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        FitTexts();
        event.Skip();
    });
    if (view != nullptr) {
        operation_ = view->ConnectCallOperation(
            [this](const MenuCallOperation& operation) { OnCallOperation(operation); });
    }
}

ActiveCallPanel::~ActiveCallPanel() {
    // The connections go before the call they watch.
    stateChanged_.reset();
    created_.reset();
    terminated_.reset();
    operation_.disconnect();
    links_.clear();
}

boost::signals2::connection ActiveCallPanel::ConnectHelpAvailable(
    const HelpSignal::slot_type& slot) {
    return helpAvailable_.connect(slot);
}

bool ActiveCallPanel::GetHelpNumber(sip::NameAddr& out) const {
    return call_ != nullptr && call_->GetAcdSupport(out);
}

bool ActiveCallPanel::IsShowingCall() const { return caller_->IsShown(); }

wxSize ActiveCallPanel::GetMinSize() const {
    return wxSize(LinksWidth(), AbstractPanel::GetMinSize().y);
}

int ActiveCallPanel::LinksWidth() const {
    int width = 0;
    for (const LinkButton* link : {answer_, hangup_, options_})
        width += link->GetBestSize().x + 2 * kLinkBorder;
    return width;
}

void ActiveCallPanel::FitTexts() {
    // Texts that do not resize with their labels keep their old best sizes until told; best
    // sizes measure the whole texts, ellipsis or not.
    caller_->InvalidateBestSize();
    state_->InvalidateBestSize();
    const int room = GetClientSize().x - LinksWidth() - 4 * kTextBorder;
    const int state = std::clamp(room, 0, state_->GetBestSize().x);
    const int caller = std::clamp(room - state, 0, caller_->GetBestSize().x);
    state_->SetMinSize(wxSize(state, -1));
    caller_->SetMinSize(wxSize(caller, -1));
}

std::shared_ptr<mdl::ILocalCallChannel> ActiveCallPanel::PickCurrentCall(
    mdl::ILocalCallManager& calls, const std::shared_ptr<mdl::ILocalCallChannel>& ended) {
    std::shared_ptr<mdl::ILocalCallChannel> held;
    for (const auto& call : calls.GetCalls()) {
        if (call == nullptr || call == ended) continue;
        const State state = call->GetState();
        if (state == State::kConnected) return call;
        if (state == State::kOnHold && held == nullptr) held = call;
    }
    return held;
}

void ActiveCallPanel::ShowRows(bool show) {
    GetMainSizer()->Show(topRow_, show, true);
    information_->Show(show);
    diverted_->Show(show);
    Layout();
    Refresh();
}

void ActiveCallPanel::TakeCall(const std::shared_ptr<mdl::ILocalCallChannel>& call) {
    const bool wasEmpty = call_ == nullptr;
    stateChanged_ = call->ConnectStateChanged([this](const auto&) { UpdateCallInfo(); });
    call_ = call;
    if (wasEmpty) ShowRows(true);
    sip::NameAddr help;
    helpAvailable_(call_->GetAcdSupport(help));
    UpdateCallInfo();
}

void ActiveCallPanel::OnCallCreated(const std::shared_ptr<mdl::ILocalCallChannel>& call) {
    if (call != nullptr) TakeCall(call);
}

void ActiveCallPanel::OnCallTerminated(const std::shared_ptr<mdl::ILocalCallChannel>& call) {
    if (call == nullptr || call != call_) return;
    if (auto next = PickCurrentCall(*calls_, call)) {
        TakeCall(next);
        return;
    }
    stateChanged_.reset();
    call_.reset();
    ShowRows(false);
    helpAvailable_(false);
}

void ActiveCallPanel::UpdateCallInfo() {
    WindowFreezer freezer(this);
    information_->SetLabel(wxEmptyString);
    diverted_->SetLabel(wxEmptyString);
    if (call_ != nullptr) {
        if (const auto contact = call_->GetRemoteContact())
            caller_->SetLabelText(CallerText(*contact));
        state_->SetLabelText(call_->GetStateText());
        if (const std::wstring information = call_->GetCallInformation(); !information.empty())
            information_->SetLabelText(Tr(L"Call information: ") +
                                       orlisk::NeutraliseBidiControls(information));
        if (const std::wstring party = DivertingParty(*call_); !party.empty())
            diverted_->SetLabelText(Tr(L"Diverted by: ") + party);
        answer_->Enable(call_->CanAnswer());
        hangup_->Enable(call_->CanHangup());
    }
    FitTexts();
    Layout();
    Refresh();
}

void ActiveCallPanel::Answer() {
    if (call_ != nullptr && call_->CanAnswer()) call_->Answer();
}

void ActiveCallPanel::Hangup() {
    if (call_ != nullptr && call_->CanHangup()) call_->Hangup();
}

void ActiveCallPanel::ToggleHold() {
    if (call_ == nullptr) return;
    if (call_->GetState() == State::kOnHold) {
        if (call_->CanResume()) call_->ResumeClick();
    } else if (call_->CanHold()) {
        call_->HoldClick();
    }
}

void ActiveCallPanel::ToggleRecording() {
    if (call_ == nullptr || call_->GetRecordingAvailability() == 2) return;
    call_->SetRecording(!call_->IsRecording());
}

bool ActiveCallPanel::CanRecord() const {
    if (call_ == nullptr || calls_ == nullptr) return false;
    const auto conference = calls_->GetAdHocConfChannel();
    const int setup = call_->GetRecordingState();
    return conference != nullptr && conference->IsAvailable() &&
           call_->GetState() == State::kConnected && (setup == 0 || setup == 3) &&
           call_->GetRecordingAvailability() != 2;
}

std::vector<MenuContent> ActiveCallPanel::GetCallOptionsMenu() const {
    std::vector<MenuContent> entries(3);
    const bool recording = call_ != nullptr && call_->IsRecording();
    entries[0].text = Tr(recording ? L"Stop Record" : L"Start Record");
    entries[0].enabled = CanRecord();
    const bool held = call_ != nullptr && call_->GetState() == State::kOnHold;
    entries[1].text = Tr(held ? L"Resume" : L"Hold");
    entries[1].enabled = call_ != nullptr && (held ? call_->CanResume() : call_->CanHold());
    entries[2].text = Tr(L"Park");
    entries[2].enabled = call_ != nullptr && call_->GetParkState();
    return entries;
}

void ActiveCallPanel::OnCallOptionSelected(int index) {
    switch (index) {
        case 0: ToggleRecording(); break;
        case 1: ToggleHold(); break;
        case 2:
            if (call_ != nullptr && call_->GetParkState()) call_->ParkClick();
            break;
        default: break;
    }
}

void ActiveCallPanel::OnCallOperation(const MenuCallOperation& operation) {
    switch (operation) {
        case MenuCallOperation::kAnswer: Answer(); break;
        case MenuCallOperation::kHangup: Hangup(); break;
        case MenuCallOperation::kHoldResume: ToggleHold(); break;
        case MenuCallOperation::kRecord: ToggleRecording(); break;
        default: break;
    }
}

}  // namespace gui
