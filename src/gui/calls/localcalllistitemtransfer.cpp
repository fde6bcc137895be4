// The local call row's part in user transfers: starting one, offering its call as the target
// of another call's transfer ("Transfer to here"), cancelling, and showing the outcome.
#include <stdexcept>

#include <wx/sizer.h>

#include "calls/localcalllistitem.h"
#include "engine/account/iappstatemanager.h"
#include "engine/calls/ialerthandler.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/isettingsmanager.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "presence/ziruderitem.h"
#include "toolkit/bitmapdropdownevents.h"
#include "views/calloptions.h"

namespace gui {

namespace {

orlisk::LogChannel g_transferChannel(L"gui");

const wchar_t* const kTransferBypassKey = L"/configuration/transferDiversionBypass";

// The value of the drop-down entry that bypasses the target's diversion rules.
constexpr std::int32_t kBypassEntry = 1;

// The format is translated before its placeholders are filled, so the lookup key stays the fixed
// English text and a translation may put %2% ahead of %1%. The values count from one: {name,
// target} puts the name at %1%.
std::wstring Fill(const wchar_t* format, const std::vector<std::wstring>& values) {
    return orlisk::FillPlaceholders(LocalCallListItem::Tr(format), values);
}

}  // namespace

// Takes its inputs as arguments, so the rule can be asked without a row. Missing settings count as
// off, as does an unset key, and a call of kind kOwnDeviceCall gets no bypass even when the
// setting is on.
bool LocalCallListItem::IsTransferDiversionBypassEnabled(const mdl::ISettingsManager* settings,
                                                         int kind) {
    return settings != nullptr && settings->GetBool(kTransferBypassKey, false) &&
           kind != kOwnDeviceCall;
}

bool LocalCallListItem::IsTransferDiversionBypassEnabled() const {
    return IsTransferDiversionBypassEnabled(m_services.settings, GetKind());
}

// An empty result means the menu has nothing to offer. The entry's ownerValue is what
// OnTransferMenu compares with the event's value, so both must use kBypassEntry.
std::vector<MenuContent> LocalCallListItem::GetTransferMenuContents() const {
    if (!IsTransferDiversionBypassEnabled()) return {};
    MenuContent bypass;
    bypass.text = Tr(L"Bypass Diversion Rules");
    bypass.ownerValue = kBypassEntry;
    return {bypass};
}

// Transfers started here never go to voicemail and bypass nothing unless the menu asks.
void LocalCallListItem::OnTransferButton() {
    if (m_services.callOptions != nullptr) {
        // The options object is reached through the services and outlasts this click: a bypass
        // chosen earlier from the menu would otherwise still apply to this plain transfer.
        m_services.callOptions->transferBypassDiversion = false;
        m_services.callOptions->transferToVoicemail = false;
    }
    m_channel->TransferClick();
}

void LocalCallListItem::OnTransferMenu(wxBitmapDropdownMenuEvent& event) {
    if (m_services.callOptions != nullptr) {
        m_services.callOptions->transferBypassDiversion = false;
        m_services.callOptions->transferToVoicemail = false;
    }
    // A value other than 1 starts no transfer, though the flags are already reset by then.
    if (event.GetValue() != kBypassEntry) return;
    // Set ahead of TransferClick, so the choice is in place when the channel starts the transfer.
    if (m_services.callOptions != nullptr) m_services.callOptions->transferBypassDiversion = true;
    m_channel->TransferClick();
}

// Here this row's call is the target: the call being transferred comes from the app state, and
// without one the click does nothing.
void LocalCallListItem::TransferHere() {
    if (m_services.appState == nullptr) return;
    mdl::ICallControl* transferring = m_services.appState->GetTransferCall();
    if (transferring == nullptr) return;
    try {
        transferring->TransferToChannel(m_channel);
        // Reached only when TransferToChannel did not throw; after a runtime_error the choice is
        // logged and not announced.
        m_services.appState->FireTransferTargetChosen();
    } catch (const std::runtime_error& e) {
        ORLISK_LOG(g_transferChannel, orlisk::sev::error)
            << L"LocalCallListItem::TransferHere: " << orlisk::Utf8ToWideString(e.what());
    }
}

void LocalCallListItem::CancelTransfer() { m_channel->TransferCancelClick(); }

// A status from 400 up is a failure, so 486 posts a failure card while 202 shows the transfer as
// under way. The target is kept in both cases because OnTransferSucceeded receives no arguments.
void LocalCallListItem::OnTransferCompleted(long status, const std::wstring& target) {
    // Drops the "started" text and Cancel link that ShowTransferCards added; new members would
    // otherwise be appended to them.
    m_callCard->ClearMembers();
    m_transferHintCard->ClearMembers();
    m_transferTarget = target;
    const std::wstring name = RemoteDisplayName();
    if (status >= 400) {
        // Posted as a card of its own, so the failure stays readable when the call card is closed
        // below.
        PostCard(m_services.cards, Fill(L"Transfer of %1% to %2% failed. ", {name, target}),
                 mdl::ZiruDerAutoClose::Long, mdl::ZiruDerIcon::Exclamation);
        ShowNotice(1, Fill(L"Transfer to %1% failed", {target}));
        if (m_services.alerts != nullptr) {
            m_services.alerts->RequestAttention();
            m_services.alerts->PlayConnectErrorSound(false);
        }
    } else {
        m_callCard->AddTextMember(Fill(L"Transferring %1% to %2%", {name, target}));
        m_transferHintCard->Close();
        // GetStatusText prefers this text to the failure title and the channel's state, until
        // OnStateChanged clears it.
        m_statusOverride = Fill(L"Transferring to %1%", {target});
    }
    // A failure leaves the call card empty, and an empty card is no notice.
    if (status >= 400) {
        m_callCard->Close();
    } else {
        m_callCard->Touch();
        m_callCard->Publish();
    }
    UpdateControls();
}

void LocalCallListItem::OnTransferSucceeded() {
    if (!m_userTransfer) return;
    // Cleared so that one transfer is confirmed once; the next kTransferring state sets it again.
    m_userTransfer = false;
    PostCard(m_services.cards,
             Fill(L"Transferring %1% to %2%", {RemoteDisplayName(), m_transferTarget}),
             mdl::ZiruDerAutoClose::Short, mdl::ZiruDerIcon::None);
}

void LocalCallListItem::PostCard(const boost::weak_ptr<mdl::IZiruDerManager>& cards,
                                 const std::wstring& text, int autoClose, int icon) {
    // Owns itself once armed.
    auto* card =
        new mdl::ZiruDerItem(cards, mdl::ZiruDerItemType::Notice, mdl::ZiruDerCloseMode::Default);
    // Icon and text go in before SetAutoClose, the last step here, after which the row keeps no
    // pointer to the card.
    card->SetIcon(icon);
    card->AddTextMember(text);
    card->SetAutoClose(autoClose);
}

}  // namespace gui
