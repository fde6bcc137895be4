// The local call row as an object: what it holds, the order it is built in, what it listens
// to, and its end.
#include "calls/localcalllistitem.h"

#include <wx/sizer.h>
#include <wx/wupdlock.h>

#include "calls/localcontactlookup.h"
#include "engine/account/iappstatemanager.h"
#include "engine/core/icontact.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/isettingsmanager.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"
#include "presence/ziruderitem.h"
#include "toolkit/guiservices.h"
#include "toolkit/listwindow.h"
#include "toolkit/palette.h"

namespace gui {

namespace {

orlisk::LogChannel g_rowChannel(L"gui");

// Shared by the read in OnShowExtTargetChanged and the subscription in the constructor, so that
// the row listens to the same setting it reads.
const wchar_t* const kShowExtTargetKey = L"/general/show-ext-target";

}  // namespace

// `channel` must not be null: the body uses it at once. The members are initialised in the order
// the class declares them, so the cards below can take `cards` from m_services; the `services`
// parameter has already been moved from by then.
LocalCallListItem::LocalCallListItem(wxWindow* parent, ListWindow* list,
                                     std::shared_ptr<mdl::ILocalCallChannel> channel,
                                     bool ownDeviceCall, Services services, wxWindowID id,
                                     const wxPoint& position, const wxSize& size, long style,
                                     const wxString& name)
    : CallListItem(list, ownDeviceCall ? kOwnDeviceCall : kLocalCall, parent, wxVERTICAL, id,
                   position, size, style, name),
      m_services(std::move(services)),
      m_channel(std::move(channel)),
      m_normalBackground(Palette::Current().Surface(L"localcalllistitem-normal-background",
                                                    wxColour(255, 255, 255))),
      m_failedBackground(Palette::Current().Surface(L"localcalllistitem-failed-background",
                                                    wxColour(255, 234, 234))),
      m_connectedBackground(Palette::Current().Surface(L"localcalllistitem-connected-background",
                                                       wxColour(234, 255, 234))),
      m_transferHintCard(std::make_unique<mdl::ZiruDerItem>(
          m_services.cards, mdl::ZiruDerItemType::Call, mdl::ZiruDerCloseMode::Default)),
      m_callCard(std::make_unique<mdl::ZiruDerItem>(m_services.cards, mdl::ZiruDerItemType::Call,
                                                    mdl::ZiruDerCloseMode::Default)),
      m_holdCard(std::make_unique<mdl::ZiruDerItem>(m_services.cards, mdl::ZiruDerItemType::Status,
                                                    mdl::ZiruDerCloseMode::Default)) {
    // Holds back painting until the constructor returns, so the many layout and refresh steps
    // below don't flicker.
    const wxWindowUpdateLocker frozen(this);
    // Runs before any control exists, which is why a cached hit only stores the contact and leaves
    // the drawing to the UpdateControls below.
    LookUpLocalContact();
    // A transfer may already be under way when the row is made, and the signals connected later
    // tell only of changes. Without an app state the flag stays false.
    m_transferPending =
        m_services.appState != nullptr && m_services.appState->GetTransferCall() != nullptr;
    UpdateInitialTargetName();
    BuildControls();
    // After the event that brings the call: its row is drawn first.
    CallAfter([this] { BuildDeferredControls(); });
    m_detailsColumn->ShowItems(m_detailsVisible);
    UpdateLockImage(mdl::kMediaNotNegotiated);
    UpdateControls();
    GetSizer()->Layout();
    Update();
    Refresh(true);
    // Brings the controls in line with the flag read above, through the same handlers the signals
    // call later.
    if (m_transferPending)
        OnTransferPendingStarted();
    else
        OnTransferPendingEnded();
    // The call already has a state when its row is made, so that state is shown by hand.
    // Subscribing follows only now, when the controls the handlers touch exist.
    OnStateChanged(m_channel);
    ConnectChannel();
    ConnectIndicators();
    // The window owns its drop target, so the reference to the row that the target keeps does not
    // outlive the row.
    SetDropTarget(new DropTarget(*this));
    OnShowExtTargetChanged();
    if (m_services.settings != nullptr) {
        m_showExtTargetConnection = m_services.settings->ConnectSettingChanged(
            kShowExtTargetKey, [this] { OnShowExtTargetChanged(); });
    }
    // OnShowExtTargetChanged only stores its flag and draws nothing, so the controls are refreshed
    // once more with everything in place.
    UpdateControls();
}

// Runs while the duration text still exists, as child windows go later, in the base class. The
// ticker is shared between rows and must drop its pointer to the text first; the shared cards
// likewise drop what they hold under this row's address.
LocalCallListItem::~LocalCallListItem() {
    m_durationTicker->Forget(m_durationText);
    m_services.sharedCards->RemoveNoMicrophoneCard(this);
}

// Finds a name for a caller the engine gave none, first in the cache, then by a request answered
// through OnLocalContactFound.
void LocalCallListItem::LookUpLocalContact() {
    const std::shared_ptr<mdl::IContact> contact = m_channel->GetRemoteContact();
    if (!contact || m_services.contacts == nullptr) return;
    const std::wstring name = contact->GetDisplayName();
    const std::wstring number = contact->GetPhoneNumber();
    // A name that merely repeats the number counts as none: "4711" for number 4711 is looked up,
    // "Anna" for 4711 is not.
    if (!name.empty() && name != number) return;
    const LocalContactLookup::Results cached = m_services.contacts->FindCachedContact(number);
    if (!cached.empty()) {
        // With several matches the one with the lowest map key wins, here and in
        // OnLocalContactFound.
        m_localContact = cached.begin()->second;
        return;
    }
    // The callback captures the row; the scoped connection disconnects it when the row is
    // destroyed.
    m_localContactConnection = m_services.contacts->RequestLocalLookup(
        number, [this](const std::wstring&, unsigned, const LocalContactLookup::Results& found) {
            OnLocalContactFound(found);
        });
}

// An empty answer keeps the row as it is, with the engine's name or number.
void LocalCallListItem::OnLocalContactFound(const LocalContactLookup::Results& found) {
    if (found.empty()) return;
    m_localContact = found.begin()->second;
    UpdateControls();
}

// The subscriptions end with the row: each handle disconnects when the row lets it go.
void LocalCallListItem::ConnectChannel() {
    m_callId = m_channel->GetCallId();
    m_stateChangedConnection = m_channel->ConnectStateChanged(
        [this](const std::shared_ptr<mdl::ILocalCallChannel>& call) { OnStateChanged(call); });
    // The reason and code are dropped: the row leaves the list however the call ended.
    m_terminatedConnection = m_channel->ConnectTerminated(
        [this](mdl::ICallControl&, sip::TerminatedReason, int) { OnTerminated(); });
    m_durationConnection = m_channel->ConnectDurationChanged(
        [this](const std::shared_ptr<mdl::ILocalCallChannel>&,
               const boost::posix_time::time_duration& duration) { OnDurationChanged(duration); });
    if (const std::shared_ptr<mdl::IContact> contact = m_channel->GetRemoteContact())
        m_remoteContactConnection = contact->ConnectChanged([this] { UpdateControls(); });
    if (m_services.appState != nullptr) {
        m_transferPendingStartedConnection =
            m_services.appState->ConnectTransferCallSet([this] { OnTransferPendingStarted(); });
        m_transferPendingEndedConnection =
            m_services.appState->ConnectTransferCallCleared([this] { OnTransferPendingEnded(); });
    }
}

// A setting that was never stored reads as 1 and turns the flag on; any other value, such as 0 or
// 2, turns it off, as does a missing settings manager.
void LocalCallListItem::OnShowExtTargetChanged() {
    m_showExtTarget =
        m_services.settings != nullptr && m_services.settings->GetInt(kShowExtTargetKey, 1) == 1;
}

void LocalCallListItem::OnTransferPendingStarted() {
    m_transferPending = true;
    UpdateControls();
}

void LocalCallListItem::OnTransferPendingEnded() {
    m_transferPending = false;
    m_sideSizer->Show(m_transferHereSizer, false);
    UpdateControls();
}

void LocalCallListItem::NotifyClicked(wxMouseEvent& event) {
    ListItem::NotifyClicked(event);
    // The clicked child still gets the click.
    event.Skip();
}

// A row selected as the list takes it (a ringing call) makes its buttons on the next turn, with
// its remote-party panel: they were a quarter of the making that stood before its first paint.
void LocalCallListItem::BuildDeferredControls() {
    // Set before the check below: from here on OnSelectedChanged makes the buttons itself, while a
    // selection made earlier left only m_detailsVisible behind and is caught up on here.
    m_firstTurnOver = true;
    if (m_detailsVisible) {
        BuildCallControls();
        UpdateControls();
        if (ListWindow* list = GetListWindow()) list->Relayout();
    }
    BuildTargetInfoPanel();
}

// Buttons are made before ShowItems so that it covers them too. BuildCallControls is called at
// each later selection and so must cope with buttons that already exist. Deselecting only hides
// the column.
void LocalCallListItem::OnSelectedChanged(bool selected) {
    if (selected && m_firstTurnOver) BuildCallControls();
    m_detailsVisible = selected;
    m_detailsColumn->ShowItems(selected);
    UpdateControls();
}

// The row lays itself out before the list does. The name check ends once m_cardNamed is set, so
// later panel updates don't refresh the controls for it again.
void LocalCallListItem::OnTargetInfoPanelUpdated(TargetInfoPanel*) {
    GetSizer()->Layout();
    if (ListWindow* list = GetListWindow()) list->Relayout();
    // The party's card has come: a party known by no more than its address takes its name.
    if (!m_cardNamed && !PartyCardName().empty()) UpdateControls();
}

void LocalCallListItem::OnTerminated() {
    ORLISK_LOG(g_rowChannel, orlisk::sev::info)
        << L"LocalCallListItem::OnTerminated: Call: " << m_callId;
    // Kept as the last step because the list owns the row: nothing here may touch a member after
    // the removal.
    if (ListWindow* list = GetListWindow()) list->RemoveItem(this);
}

}  // namespace gui
