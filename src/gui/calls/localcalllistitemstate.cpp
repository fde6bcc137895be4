// How the local call row shows a change of its call's state: the status cards of the side
// panel, their links and the failure tones.
#include <utility>

#include <wx/intl.h>

#include "appservices/inotificationmanager.h"
#include "calls/localcalllistitem.h"
#include "engine/calls/ialerthandler.h"
#include "engine/calls/iintercomchannel.h"
#include "engine/core/callfailureinfo.h"
#include "engine/core/icontact.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "orliskutils/catchall.h"
#include "orliskutils/stringutils.h"
#include "platform/asyncexec.h"
#include "presence/iziruderitemmember.h"
#include "presence/ziruderitem.h"
#include "sipstack/message/nameaddr.h"

namespace gui {

namespace {

using State = mdl::ILocalCallChannel::State;

std::wstring Fill(const wchar_t* format, const std::wstring& value) {
    return orlisk::FillPlaceholders(LocalCallListItem::Tr(format), {value});
}

// A link of a card: the text with its tooltip, running `action` when clicked.
boost::signals2::connection AddLink(mdl::ZiruDerItem& card, const wchar_t* text,
                                    const wchar_t* toolTip, std::function<void()> action) {
    mdl::IZiruDerItemMember* link = card.AddTextMember(LocalCallListItem::Tr(text));
    link->SetToolTip(LocalCallListItem::Tr(toolTip));
    return link->ConnectClicked(std::move(action), false);
}

// Held while its own transfer is prepared or carried out.
bool IsHeldForTransfer(int state) {
    return state == State::kTransferring || state == State::kBlindTransferring;
}

void PublishCard(mdl::ZiruDerItem& card) {
    card.Touch();
    card.Publish();
}

}  // namespace

std::wstring LocalCallListItem::RemoteDisplayName() const {
    if (m_localContact && !m_localContact->fullName.empty())
        return orlisk::NeutraliseBidiControls(m_localContact->fullName);
    try {
        if (const std::shared_ptr<mdl::IContact> contact = m_channel->GetRemoteContact()) {
            std::wstring name = contact->GetDisplayName();
            if (name == contact->GetNumberOrAddress()) {
                if (std::wstring card = PartyCardName(); !card.empty()) return card;
            }
            return name;
        }
    }
    ORLISK_CATCH_ALL
    return {};
}

void LocalCallListItem::RenameCallCard() {
    if (m_callCardName.empty() || RemoteDisplayName() == m_callCardName) return;
    switch (m_lastState) {
        case State::kConnecting:
        case State::kAlerting: ShowCallingCard(); break;
        case State::kRinging: ShowIncomingCard(); break;
        default: break;
    }
}

std::wstring LocalCallListItem::PartyCardName() const {
    if (m_targetInfoPanel == nullptr || !GetInitialTargetUser().empty()) return {};
    return orlisk::NeutraliseBidiControls(m_targetInfoPanel->GetCardName());
}

void LocalCallListItem::OnStateChanged(const std::shared_ptr<mdl::ILocalCallChannel>& channel) {
    m_lastState = m_channel->GetState();
    if (m_lastState == State::kConnected && !m_connectedOnce) {
        m_connectedOnce = true;
        // Once a later call connects, the failures before it no longer hold (nor their Retry);
        // a failure while this call is held still does.
        m_services.sharedCards->CloseFailureCards();
    }
    if (std::wstring callId = m_channel->GetCallId(); !callId.empty()) m_callId = std::move(callId);
    if (auto* intercom = dynamic_cast<mdl::IIntercomChannel*>(channel.get())) {
        OnIntercomStateChanged(*intercom);
        return;
    }
    m_statusOverride.clear();
    // A transfer the user started (a target is being picked) is confirmed once it is done;
    // the program's own transfers (a call moved into a meet) are not.
    if (m_lastState == State::kTransferring) m_userTransfer = true;
    switch (m_lastState) {
        case State::kConnecting:
        case State::kAlerting: ShowCallingCard(); break;
        case State::kRinging: ShowIncomingCard(); break;
        case State::kFailed:
            // The call is no longer being set up: its calling notice would hide the failure.
            m_callCard->Close();
            m_transferHintCard->Close();
            ShowFailureCard();
            break;
        case State::kConnected:
            m_callCard->Close();
            m_transferHintCard->Close();
            break;
        case State::kTransferring: ShowTransferCards(); break;
        // A blind transfer keeps the notice of the transfer that led to it.
        case State::kBlindTransferring: break;
        default:
            m_callCard->Close();
            m_transferHintCard->Close();
            break;
    }
    UpdateHoldCard();
    const int recording = m_channel->GetRecordingState();
    if (m_lastState == State::kConnected && recording != 2 && recording != 3)
        m_channel->SetRecording(false);
    UpdateControls();
}

void LocalCallListItem::StopBlinking() {
    if (!m_blinkTimer) return;
    m_blinkTimer.reset();
    OnStateChanged(m_channel);
}

void LocalCallListItem::ShowCallingCard() {
    m_callCard->ClearMembers();
    m_callCardName = RemoteDisplayName();
    m_callCard->AddTextMember(Fill(L"Calling %1%...", m_callCardName));
    m_callCardLinkConnection =
        AddLink(*m_callCard, L"Cancel", L"Cancel call", [this] { DoHangup(); });
    PublishCard(*m_callCard);
    m_transferHintCard->Close();
}

void LocalCallListItem::ShowIncomingCard() {
    m_callCard->ClearMembers();
    m_callCardName = RemoteDisplayName();
    std::wstring name = m_callCardName;
    if (name.empty()) {
        try {
            name = m_channel->GetRemoteContact()->GetNumberOrAddress();
        }
        ORLISK_CATCH_ALL
    }
    m_callCard->AddTextMember(Fill(L"%1% is calling. ", Tr(name)));
    if (m_channel->CanAnswer()) {
        m_callCardLinkConnection =
            AddLink(*m_callCard, L"Answer", L"Answer call", [this] { DoAnswer(); });
    }
    m_declineLinkConnection =
        AddLink(*m_callCard, L"Decline", L"Decline call", [this] { DoHangup(); });
    m_transferHintCard->Close();
    // The card strip lays out and paints the window the row is in: built once the ringing row
    // is on screen, it no longer holds back the row's first paint. A call that left the ringing
    // by then has closed the card already.
    CallAfter([this] {
        if (m_lastState == State::kRinging) PublishCard(*m_callCard);
    });
}

void LocalCallListItem::ShowTransferCards() {
    m_callCard->ClearMembers();
    m_callCard->AddTextMember(Fill(L"Transfer of %1% started. ", RemoteDisplayName()));
    m_transferCancelLinkConnection =
        AddLink(*m_callCard, L"Cancel", L"Cancel call transfer",
                [channel = m_channel] { channel->TransferCancelClick(); });
    m_transferHintCard->ClearMembers();
    m_transferHintCard->AddTextMember(
        Tr(L"Please pick a Contact or an active Call and press the "));
    m_transferHintCard->AddImageMember(L"transfer_small_n.png", L"")
        ->SetToolTip(Tr(L"The symbol to press"));
    m_transferHintCard->AddTextMember(Tr(L" symbol. "));
    PublishCard(*m_callCard);
    PublishCard(*m_transferHintCard);
}

// A call held for its transfer shows its hold card at once; a call the user put on hold keeps
// the card its reminder brought up, marked for attention, until it leaves the hold.
void LocalCallListItem::UpdateHoldCard() {
    if (IsHeldForTransfer(m_lastState)) {
        ShowHoldCard();
        return;
    }
    if (m_lastState == State::kOnHold && m_holdCard->GetIcon() == mdl::ZiruDerIcon::Exclamation)
        return;
    m_holdCard->SetIcon(mdl::ZiruDerIcon::None);
    m_holdCard->Close();
}

void LocalCallListItem::ShowHoldCard() {
    m_holdCard->ClearMembers();
    m_holdCard->AddTextMember(Fill(L"%1% on hold", RemoteDisplayName()));
    m_resumeLinkConnection =
        AddLink(*m_holdCard, L"Resume", L"Resume call", [this] { DoHoldResume(); });
    PublishCard(*m_holdCard);
}

// The call reminds of itself once it has been on hold for a while; a reminder that comes after
// the call left the hold shows nothing.
void LocalCallListItem::OnHoldNotice() {
    const int state = m_channel->GetState();
    if (state != State::kOnHold && !IsHeldForTransfer(state)) return;
    m_holdCard->SetIcon(mdl::ZiruDerIcon::Exclamation);
    ShowHoldCard();
}

void LocalCallListItem::ShowFailureCard() {
    mdl::CallFailureInfo failure;
    if (!m_channel->GetFailureInfo(failure)) return;
    const bool ownDevice = GetKind() == kOwnDeviceCall;
    if (!ownDevice && m_services.alerts != nullptr) {
        if (failure.code == 486 || failure.code == 603)
            m_services.alerts->PlayBusySound();
        else
            m_services.alerts->PlayConnectErrorSound(true);
    }
    FailureText text;
    GetFailureText(failure.code, failure.reason, text);
    m_failureTitle = text.title;
    // Owns itself once armed; it goes 30 s later.
    auto* card = new mdl::ZiruDerItem(m_services.cards, mdl::ZiruDerItemType::Notice,
                                      mdl::ZiruDerCloseMode::Default);
    card->AddTextMember(text.sentence);
    if (!ownDevice) {
        // The card outlives the row: its links hold what they need themselves.
        AddLink(*card, L"Retry", L"Dial the number again",
                [calls = m_services.localCalls, target = m_channel->GetRemoteNameAddr()] {
                    if (calls != nullptr) calls->CreateOutgoing(target, false);
                });
    }
    card->SetIcon(mdl::ZiruDerIcon::Exclamation);
    if (!text.details.empty()) {
        AddLink(*card, L"more...", L"", [notices = m_services.notices, details = text.details] {
            if (notices != nullptr) notices->ShowNotification(details);
        });
    }
    card->SetAutoClose(mdl::ZiruDerAutoClose::Short);
    m_services.sharedCards->AddFailureCard(card);
}

void LocalCallListItem::OnIntercomStateChanged(mdl::IIntercomChannel& intercom) {
    const std::wstring name = RemoteDisplayName();
    const auto fill = [this, &name](const wchar_t* format) {
        m_callCard->ClearMembers();
        m_callCard->AddTextMember(Fill(format, name));
    };
    bool shown = true;
    switch (m_lastState) {
        case State::kConnecting:
        case State::kAlerting: fill(L"Intercoming to %1%..."); break;
        case State::kRinging: fill(L"%1% is connecting. "); break;
        case State::kConnected:
        case State::kRemoteHold:
            if (intercom.IsOutgoing()) {
                fill(L"%1% is connected to your intercom. ");
                break;
            }
            m_callCard->ClearMembers();
            m_callCard->SetIcon(mdl::ZiruDerIcon::Exclamation);
            m_callCard->AddTextMember(Fill(L"%1% is talking in your intercom. ", name));
            AddLink(*m_callCard, L"Hang up", L"Hang up the intercom call", [this] { DoHangup(); });
            break;
        case State::kOnHold:
            m_callCard->ClearMembers();
            m_callCard->SetIcon(mdl::ZiruDerIcon::Exclamation);
            m_callCard->AddTextMember(Fill(L"%1% is on hold in your intercom. ", name));
            AddLink(*m_callCard, L"Resume", L"Resume the intercom call",
                    [this] { DoHoldResume(); });
            break;
        default: shown = false; break;
    }
    if (shown)
        PublishCard(*m_callCard);
    else
        m_callCard->Close();
    m_transferHintCard->Close();
    UpdateControls();
}

}  // namespace gui
