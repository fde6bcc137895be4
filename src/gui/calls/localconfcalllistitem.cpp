#include "calls/localconfcalllistitem.h"

#include <exception>

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "calls/hangupparticipant.h"
#include "calls/localcalllistitem.h"
#include "calls/localcallsizer.h"
#include "engine/core/iadhocconfchannel.h"
#include "engine/core/iremotesettings.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "presence/ziruderitem.h"
#include "sipstack/message/parseexception.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/listwindow.h"
#include "toolkit/messagedialog.h"
#include "toolkit/palette.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace {

orlisk::LogChannel g_meetRowChannel(L"gui");

using Participants = std::set<mdl::AdHocConfParticipant>;
using MeetPtr = std::shared_ptr<mdl::adhocconf::IAdHocConfChannel>;

// Participant lines take window ids from here up, clear of the row's command ids.
constexpr int kFirstLineId = 20000;

const wxBitmap& Image(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

std::wstring Tr(const std::wstring& text) { return LocalCallListItem::Tr(text); }

}  // namespace

wxBEGIN_EVENT_TABLE(LocalConfCallListItem, CallListItem)
    EVT_CONTEXT_MENU(LocalConfCallListItem::OnContextMenu)
    EVT_MENU(LocalConfCallListItem::kHoldId, LocalConfCallListItem::OnMenuCommand)
    EVT_MENU(LocalConfCallListItem::kHangupAllId, LocalConfCallListItem::OnMenuCommand)
    EVT_BUTTON(LocalConfCallListItem::kHoldId, LocalConfCallListItem::OnButton)
    EVT_BUTTON(LocalConfCallListItem::kHangupAllId, LocalConfCallListItem::OnButton)
wxEND_EVENT_TABLE()

LocalConfCallListItem::LocalConfCallListItem(wxWindow* parent, ListWindow* list, Services services,
                                             wxWindowID id, const wxPoint& position,
                                             const wxSize& size, long style, const wxString& name)
    : CallListItem(list, kMeet, parent, wxVERTICAL, id, position, size, style, name),
      m_services(std::move(services)),
      m_nextLineId(kFirstLineId) {
    BuildControls();
    UpdateCountText();
    m_participantsConnection = m_services.meet->ConnectOnParticipantsChanged(
        [this](const MeetPtr&, const Participants& added, const Participants& removed,
               const Participants&) { OnParticipantsChanged(added, removed); });
    m_changedConnection =
        m_services.meet->ConnectOnChanged([this](const MeetPtr&) { UpdateControls(); });
    m_disconnectedConnection =
        m_services.meet->ConnectOnDisconnected([this](const MeetPtr&) { OnMeetDisconnected(); });
    m_recordingConnection = m_services.meet->ConnectOnRecordingRequestDone(
        [this](const MeetPtr&) { UpdateControls(); });
    for (const mdl::AdHocConfParticipant& participant : m_services.meet->GetParticipants())
        AddParticipant(participant);
    UpdateControls();
    GetSizer()->ShowItems(true);
    GetSizer()->Show(m_participantsSizer, IsSelected(), true);
    LayOutRow();
}

// The participant lines go with the row's sizer tree, which owns them.
LocalConfCallListItem::~LocalConfCallListItem() {
    if (m_question != nullptr) m_question->Destroy();
}

void LocalConfCallListItem::BuildControls() {
    const WindowFreezer frozen(this);
    const auto set = [](const std::wstring& base) {
        return ImageSet{Image(base + L"_n.png"), Image(base + L"_p.png"), Image(base + L"_d.png"),
                        Image(base + L"_o.png"), Image(base + L"_f.png")};
    };
    m_holdImages = set(L"pause");
    m_holdImages[1] = m_holdImages[2];
    m_resumeImages = set(L"play");

    m_countText = new wxStaticText(this, wxID_ANY, wxEmptyString);
    m_stateText = new wxStaticText(this, wxID_ANY, wxEmptyString);
    m_holdButton = new wxBitmapButtonEx(this, kHoldId, m_holdImages[0], wxDefaultPosition,
                                        wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button");
    m_holdButton->SetToolTip(Tr(L"Hold"));
    m_hangupAllButton =
        new wxBitmapButtonEx(this, kHangupAllId, Image(L"hangup_n.png"), wxDefaultPosition,
                             wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button");
    m_hangupAllButton->LoadStateBitmaps(L"hangup");
    m_hangupAllButton->SetToolTip(Tr(L"Hang up all"));
    for (wxWindow* text : {m_countText, m_stateText})
        text->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) { NotifyClicked(event); });

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    GetSizer()->Add(top, 0, wxEXPAND);
    auto* count = new wxBoxSizer(wxHORIZONTAL);
    top->Add(count, 1, wxEXPAND);
    count->Add(m_countText, 1, wxEXPAND | wxALL, 5);
    auto* state = new wxBoxSizer(wxHORIZONTAL);
    top->Add(state, 2, wxEXPAND);
    state->Add(m_stateText, 1, wxEXPAND | wxALL, 5);
    state->Add(m_holdButton, 0, wxRIGHT | wxTOP | wxBOTTOM, 5);
    state->Add(m_hangupAllButton, 0, wxRIGHT | wxTOP | wxBOTTOM, 5);
    m_participantsSizer = new wxBoxSizer(wxVERTICAL);
    GetSizer()->Add(m_participantsSizer, 1, wxEXPAND | wxALL, 3);
}

void LocalConfCallListItem::LayOutRow() {
    GetSizer()->Layout();
    if (ListWindow* list = GetListWindow()) {
        list->Layout();
        list->Refresh();
    }
}

void LocalConfCallListItem::UpdateControls() {
    m_legState = m_services.meet->GetState();
    UpdateStateText();
    SetBackgroundColour(
        m_legState == mdl::ILocalCallChannel::kConnected
            ? Palette::Current().Surface(L"localconfcalllistitem-connected-backdround",
                                         wxColour(234, 255, 234))
            : Palette::Current().Surface(L"localconfcalllistitem-normal-background",
                                         wxColour(255, 255, 255)));
    const bool resume = m_services.meet->CanResume();
    const ImageSet& images = resume ? m_resumeImages : m_holdImages;
    m_holdButton->SetBitmapLabel(images[0]);
    m_holdButton->SetBitmapPressed(images[1]);
    m_holdButton->SetBitmapDisabled(images[2]);
    m_holdButton->SetBitmapHover(images[3]);
    m_holdButton->SetBitmapFocus(images[4]);
    m_holdButton->SetToolTip(Tr(resume ? L"Resume" : L"Hold"));
    m_holdButton->Enable(resume || m_services.meet->CanHold());
    if (ListWindow* list = GetListWindow()) list->Refresh();
}

void LocalConfCallListItem::UpdateCountText() {
    m_countText->SetLabel(orlisk::FillPlaceholders(
        Tr(L"%1% call(s) in meeting"), {std::to_wstring(m_services.meet->GetParticipantCount())}));
}

void LocalConfCallListItem::UpdateStateText() {
    m_stateText->SetLabel(Tr(m_services.meet->GetStateText()));
}

bool LocalConfCallListItem::SetBackgroundColour(const wxColour& colour) {
    if (m_holdButton != nullptr) m_holdButton->SetBackgroundColour(colour);
    if (m_hangupAllButton != nullptr) m_hangupAllButton->SetBackgroundColour(colour);
    return CallListItem::SetBackgroundColour(colour);
}

void LocalConfCallListItem::OnSelectedChanged(bool selected) {
    GetSizer()->Show(m_participantsSizer, selected, true);
    LayOutRow();
}

void LocalConfCallListItem::OnParticipantsChanged(const Participants& added,
                                                  const Participants& removed) {
    for (const mdl::AdHocConfParticipant& participant : added) AddParticipant(participant);
    for (const mdl::AdHocConfParticipant& participant : removed) RemoveParticipant(participant);
    for (auto& [participant, line] : m_participantLines) line->Update();
    UpdateCountText();
}

void LocalConfCallListItem::AddParticipant(const mdl::AdHocConfParticipant& participant) {
    const WindowFreezer frozen(this);
    UpdateCountText();
    if (m_participantLines.count(participant) != 0) return;
    auto* line = new LocalCallSizer(m_nextLineId++, this, this, participant);
    m_participantLines.emplace(participant, line);
    // The sizer owns the line from here; RemoveParticipant takes it back.
    m_participantsSizer->Add(line, 0, wxEXPAND);
    m_participantsSizer->Show(line, IsSelected(), true);
    LayOutRow();
}

void LocalConfCallListItem::RemoveParticipant(const mdl::AdHocConfParticipant& participant) {
    const WindowFreezer frozen(this);
    UpdateCountText();
    const auto found = m_participantLines.find(participant);
    if (found == m_participantLines.end()) return;
    LocalCallSizer* line = found->second;
    m_participantsSizer->Detach(line);
    line->DestroyWindows();
    m_participantLines.erase(found);
    // The line may be handling the very event that removed it.
    wxTheApp->ScheduleForDestruction(static_cast<wxEvtHandler*>(line));
    LayOutRow();
}

// The row goes on the next tick: the meet reports its end from inside this row's own actions.
void LocalConfCallListItem::OnMeetDisconnected() {
    CallAfter([this] {
        if (ListWindow* list = GetListWindow()) list->RemoveItem(this);
    });
}

void LocalConfCallListItem::OnHoldBtn() {
    if (m_legState != mdl::ILocalCallChannel::kOnHold) {
        m_services.meet->Hold();
        return;
    }
    m_services.meet->Resume();
    if (ListWindow* list = GetListWindow()) list->SetCurrentItem(this);
}

void LocalConfCallListItem::OnButton(wxCommandEvent& event) {
    if (event.GetId() == kHoldId)
        OnHoldBtn();
    else
        HangUpMeet();
}

void LocalConfCallListItem::OnMenuCommand(wxCommandEvent& event) { OnButton(event); }

void LocalConfCallListItem::HangUpMeet() {
    if (m_services.meet->GetParticipantCount() <= 2 || !m_services.meet->IsActive()) {
        m_services.meet->Disconnect(false);
        return;
    }
    if (m_question != nullptr) m_question->Destroy();
    m_question = new MessageDialog(this, Tr(L"Hang up Meet?"),
                                   Tr(L"Do you want to let the other participants\ncontinue to "
                                      L"communicate after you hang up?"),
                                   wxYES | wxNO, wxART_QUESTION);
    m_yesConnection = m_question->accepted.connect([this] { OnLetMeetContinue(); });
    m_noConnection = m_question->rejected.connect([this] { m_services.meet->Disconnect(false); });
    m_closedConnection = m_question->closed.connect([this] { m_question = nullptr; });
}

void LocalConfCallListItem::OnLetMeetContinue() {
    if (!m_services.meet->IsActive()) {
        PostCard(Tr(L"Unable to move the meet"));
        return;
    }
    try {
        m_services.meet->Disconnect(true);
    } catch (const sip::ParseException& e) {
        ORLISK_LOG(g_meetRowChannel, orlisk::sev::error)
            << L"LocalConfCallListItem::OnLetMeetContinue: " << orlisk::Utf8ToWideString(e.what());
        PostCard(Tr(L"The meeting server address is invalid"));
    } catch (const std::exception& e) {
        ORLISK_LOG(g_meetRowChannel, orlisk::sev::error)
            << L"LocalConfCallListItem::OnLetMeetContinue: " << orlisk::Utf8ToWideString(e.what());
        PostCard(Tr(L"An error occurred during setup of the meet"));
    }
}

std::wstring LocalConfCallListItem::GetOwnAddress() const {
    const std::shared_ptr<const mdl::IRemoteSettings> remote =
        m_services.remoteSettings ? m_services.remoteSettings() : nullptr;
    const std::wstring user = remote ? remote->GetUserId(L"xxx") : L"xxx";
    const std::wstring domain = remote ? remote->GetDomain(L"unknown.xxx") : L"unknown.xxx";
    return L"sip:" + user + L"@" + domain;
}

std::wstring LocalConfCallListItem::GetOwnDisplayName() const {
    const std::shared_ptr<const mdl::IRemoteSettings> remote =
        m_services.remoteSettings ? m_services.remoteSettings() : nullptr;
    return remote ? remote->GetDisplayName() : std::wstring();
}

void LocalConfCallListItem::HangUpParticipant(const mdl::AdHocConfParticipant& participant) {
    if (participant.entity == GetOwnAddress() || m_services.meet->GetParticipantCount() < 3) {
        HangUpMeet();
        return;
    }
    std::erase_if(m_participantHangups, [](const std::unique_ptr<HangupParticipant>& hangup) {
        return hangup->IsDone();
    });
    if (m_services.localCalls == nullptr) return;
    auto hangup = std::make_unique<HangupParticipant>(participant);
    try {
        if (!hangup->Start(*m_services.localCalls)) {
            // Another call is being placed, the replacing call of an earlier hang-up perhaps:
            // the participant stays, and the user may try again.
            ORLISK_LOG(g_meetRowChannel, orlisk::sev::warning)
                << L"LocalConfCallListItem::HangUpParticipant: " << participant.entity
                << L": no call could be placed";
            PostCard(Tr(L"Unable to hang up the participant"));
            return;
        }
    } catch (const std::exception& e) {
        // The server's document named an endpoint that cannot be called.
        ORLISK_LOG(g_meetRowChannel, orlisk::sev::error)
            << L"LocalConfCallListItem::HangUpParticipant: " << participant.entity << L": "
            << orlisk::Utf8ToWideString(e.what());
        PostCard(Tr(L"Unable to hang up the participant"));
        return;
    }
    m_participantHangups.push_back(std::move(hangup));
}

void LocalConfCallListItem::OnContextMenu(wxContextMenuEvent& event) {
    for (auto& [participant, line] : m_participantLines)
        if (line->OnContextMenu(event)) return;
    wxMenu menu;
    if (m_legState == mdl::ILocalCallChannel::kOnHold)
        menu.Append(kHoldId, Tr(L"Resume"))->Enable(m_services.meet->CanResume());
    else
        menu.Append(kHoldId, Tr(L"Hold"))->Enable(m_services.meet->CanHold());
    menu.Append(kHangupAllId, Tr(L"Hang up all"));
    PopupMenu(&menu);
}

void LocalConfCallListItem::PostCard(const std::wstring& text) {
    LocalCallListItem::PostCard(m_services.cards, text, mdl::ZiruDerAutoClose::Long,
                                mdl::ZiruDerIcon::Exclamation);
}

wxString LocalConfCallListItem::GetCountLabel() const { return m_countText->GetLabel(); }

wxString LocalConfCallListItem::GetStateLabel() const { return m_stateText->GetLabel(); }

}  // namespace gui
