// What the local call row does when the user acts on it: its buttons, its popup menu, the
// numbered operations of the view's Call menu and the ringer button.
#include <wx/menu.h>

#include "calls/localcalllistitem.h"
#include "engine/core/iadhocconfchannel.h"
#include "engine/core/ilocalcallchannel.h"
#include "views/calloptions.h"
#include "views/menuoperation.h"

namespace gui {

namespace {

using State = mdl::ILocalCallChannel::State;

// In these states the hold control means "resume".
bool IsHeldState(int state) { return state == State::kOnHold || state == State::kTransferring; }

}  // namespace

wxBEGIN_EVENT_TABLE(LocalCallListItem, CallListItem)
    EVT_CONTEXT_MENU(LocalCallListItem::OnContextMenu)
    EVT_MENU(LocalCallListItem::kAnswerId, LocalCallListItem::OnMenuCommand)
    EVT_MENU(LocalCallListItem::kHangupId, LocalCallListItem::OnMenuCommand)
    EVT_MENU(LocalCallListItem::kHoldId, LocalCallListItem::OnMenuCommand)
    EVT_MENU(LocalCallListItem::kAddToMeetId, LocalCallListItem::OnMenuCommand)
    EVT_BUTTON(wxID_ANY, LocalCallListItem::OnButton)
    EVT_MOTION(LocalCallListItem::OnMouseMotion)
wxEND_EVENT_TABLE()

// Menus and keys reach rows in any state, unlike the buttons, which the state display shows
// only where they fit: each operation asks the call first.
void LocalCallListItem::DoCallAction(int operation) {
    switch (static_cast<MenuCallOperation>(operation)) {
        case MenuCallOperation::kAnswer: DoAnswer(); break;
        case MenuCallOperation::kHangup: DoHangup(); break;
        case MenuCallOperation::kHoldResume: DoHoldResume(); break;
        case MenuCallOperation::kRecord: DoToggleRecording(); break;
        case MenuCallOperation::kAddToMeet: DoAddToMeet(); break;
        case MenuCallOperation::kTransfer: DoTransfer(false, false); break;
        case MenuCallOperation::kTransferBypassDiversion: DoTransfer(true, false); break;
        case MenuCallOperation::kTransferToVoicemail: DoTransfer(false, true); break;
        case MenuCallOperation::kPark: DoPark(); break;
        case MenuCallOperation::kRequeue: DoRequeue(); break;
        default: break;
    }
}

void LocalCallListItem::DoAnswer() {
    if (m_channel->CanAnswer()) m_channel->Answer();
}

void LocalCallListItem::DoHangup() {
    if (m_channel->CanHangup()) m_channel->Hangup();
}

void LocalCallListItem::DoHoldResume() {
    if (IsHeldState(m_lastState)) {
        if (m_channel->CanResume()) m_channel->ResumeClick();
    } else if (m_channel->CanHold()) {
        m_channel->HoldClick();
    }
}

void LocalCallListItem::DoToggleRecording() { OnRecordButton(); }

void LocalCallListItem::DoAddToMeet() {
    if (CanAddToMeet()) m_services.meet->AddParticipant(m_channel);
}

bool LocalCallListItem::CanAddToMeet() {
    return m_services.meet && m_services.meet->CanAddParticipant(m_channel);
}

void LocalCallListItem::DoTransfer(bool bypassDiversion, bool toVoicemail) {
    if (!m_channel->CanTransfer()) return;
    if (m_services.callOptions != nullptr) {
        m_services.callOptions->transferBypassDiversion = bypassDiversion;
        m_services.callOptions->transferToVoicemail = toVoicemail;
    }
    m_channel->TransferClick();
}

void LocalCallListItem::DoPark() {
    if (m_channel->GetParkState()) m_channel->ParkClick();
}

void LocalCallListItem::DoRequeue() {
    if (m_channel->CanRequeue()) m_channel->RequeueClick();
}

// The buttons ask no guard: the state display shows each only while it fits.
void LocalCallListItem::OnButton(wxCommandEvent& event) {
    switch (event.GetId()) {
        case kAnswerId: m_channel->Answer(); break;
        case kHangupId: m_channel->Hangup(); break;
        case kHoldId:
            if (IsHeldState(m_lastState))
                m_channel->ResumeClick();
            else
                m_channel->HoldClick();
            break;
        case kParkId: m_channel->ParkClick(); break;
        case kAddToMeetId: OnAddToMeetButton(); break;
        case kRecordId: OnRecordButton(); break;
        case kRingerId: OnRingerButton(); break;
        case kLaunchId: OnLaunchButton(); break;
        case kTransferId: OnTransferButton(); break;
        case kTransferHereId: TransferHere(); break;
        case kMoveId: MoveToChosenPlace(); break;
        default: event.Skip(); break;
    }
}

void LocalCallListItem::OnAddToMeetButton() {
    if (m_channel->IsRecording()) return;
    DoAddToMeet();
}

// A call whose session cannot record changes nothing, but the button still shows the state.
void LocalCallListItem::OnRecordButton() {
    if (m_channel->GetRecordingAvailability() != 2)
        m_channel->SetRecording(!m_channel->IsRecording());
    UpdateControls();
}

void LocalCallListItem::OnRingerButton() {
    if (!m_channel->IsIncoming()) return;
    if (m_ringerMuted) {
        m_channel->UnsilenceRingerClick();
        SetRingerMuteLook();
    } else {
        m_channel->SilenceRingerClick();
        SetRingerUnmuteLook();
    }
}

// The hold item names only state 6 "Resume"; a row in state 14 offers "Hold" but resumes.
void LocalCallListItem::OnContextMenu(wxContextMenuEvent&) {
    wxMenu menu;
    menu.Append(kAnswerId, Tr(L"Answer"))->Enable(m_channel->CanAnswer());
    if (m_lastState == State::kOnHold)
        menu.Append(kHoldId, Tr(L"Resume"))->Enable(m_channel->CanResume());
    else
        menu.Append(kHoldId, Tr(L"Hold"))->Enable(m_channel->CanHold());
    menu.Append(kHangupId, Tr(L"Hang up"))->Enable(m_channel->CanHangup());
    PopupMenu(&menu);
}

void LocalCallListItem::OnMenuCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
        case kAnswerId: DoAnswer(); break;
        case kHangupId: DoHangup(); break;
        case kHoldId: DoHoldResume(); break;
        case kAddToMeetId: DoAddToMeet(); break;
        default: break;
    }
}

}  // namespace gui
