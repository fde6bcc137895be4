// Brings every control of the local call row in line with its call.
#include <algorithm>
#include <initializer_list>

#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/wupdlock.h>

#include "calls/localcalllistitem.h"
#include "engine/calls/icalldiversions.h"
#include "engine/core/iadhocconfchannel.h"
#include "engine/core/icontact.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/remoteid.h"
#include "orliskutils/catchall.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/validators.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/bitmapdropdownbutton.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/listwindow.h"
#include "toolkit/statictextex.h"

namespace gui {

namespace {

using State = mdl::ILocalCallChannel::State;

orlisk::LogChannel g_refreshChannel(L"gui");

// The diversion the row names: the latest, unless its party asked for privacy.
std::optional<std::wstring> DivertingParty(mdl::ILocalCallChannel& channel) {
    const auto* diverted = dynamic_cast<const mdl::ICallDiversions*>(&channel);
    if (diverted == nullptr || diverted->GetDiversions().empty()) return std::nullopt;
    const mdl::DiversionInfo& latest = diverted->GetDiversions().front();
    if (!latest.privacy.empty() && latest.privacy != L"off") return std::wstring();
    try {
        return mdl::RemoteId(latest.divertingParty, false).GetDisplayString();
    } catch (const std::invalid_argument& e) {
        ORLISK_LOG(g_refreshChannel, orlisk::sev::warning)
            << L"LocalCallListItem::UpdateMetaInfo: unusable diverting party: " << e.what();
        return std::wstring();
    }
}

// GTK lays the whole window out again for a label's text set anew, even the same text. The
// texts name the party as the far end, the server or the local contacts give it.
void SetText(wxStaticText* label, const wxString& text) {
    const wxString shown = orlisk::NeutraliseBidiControls(text.ToStdWstring());
    if (label->GetLabelText() != shown) label->SetLabelText(shown);
}

}  // namespace

void LocalCallListItem::UpdateControls() {
    // The row alone: freezing the list would freeze and thaw every other row's windows too.
    const wxWindowUpdateLocker frozen(this);
    UpdateDetailsRows(UpdateTitle());
    RenameCallCard();
    UpdateMetaInfo();
    // A call that never connected has no duration to show.
    m_durationText->Show(m_connectedOnce);
    m_callInfoColumn->Layout();
    SetText(m_statusText, GetStatusText());
    UpdateBackground();
    UpdateButtons();
    // A transfer the target refused waits for the user to act on the call.
    if (!m_channel->HasTransferFailed())
        StopBlinking();
    else if (!m_blinkTimer)
        Blink(0);
    m_rowSizer->Layout();
    GetSizer()->Layout();
    Refresh(true);
    if (ListWindow* list = GetListWindow()) list->ScrollToItem(this);
}

std::optional<bool> LocalCallListItem::UpdateTitle() {
    std::shared_ptr<mdl::IContact> contact;
    try {
        contact = m_channel->GetRemoteContact();
    }
    ORLISK_CATCH_ALL
    const bool asserted = contact && contact->IsAsserted();
    const wxBitmap& mark = GetResourceLoader().GetBitmap(
        asserted ? L"asserted_sign.png" : L"asserted_empty.png", wxBITMAP_TYPE_PNG);
    // As for a text (SetText), an image set anew lays the whole window out again.
    if (!m_assertedIdentityBitmap->GetBitmap().IsSameAs(mark)) {
        m_assertedIdentityBitmap->SetBitmap(mark);
        m_assertedIdentityBitmap->SetToolTip(
            asserted ? Tr(L"The identity is asserted by the server") : std::wstring());
    }

    m_hasAddressLine = false;
    std::optional<bool> withDetails;
    if (m_localContact && !m_localContact->fullName.empty()) {
        SetText(m_nameText, m_localContact->fullName);
    } else if (contact) {
        const std::wstring address = contact->GetNumberOrAddress();
        const std::wstring known = RemoteDisplayName();
        if (known != contact->GetDisplayName()) m_cardNamed = true;
        const std::wstring name = Tr(known);
        if (name.empty()) {
            SetText(m_nameText, Tr(address));
        } else {
            SetText(m_nameText, name);
            withDetails = !(orlisk::IsValidPhoneNumber(address) && address == known) &&
                          !contact->RemoteIdRef().IsAnonymous();
            if (*withDetails && !orlisk::IsValidEmailAddress(address)) {
                m_addressText->SetLabelText(Tr(address));
                m_hasAddressLine = true;
            }
        }
    }
    if (!m_hasAddressLine) m_addressText->SetLabelText(wxEmptyString);
    m_detailsColumn->Show(m_addressLine, m_detailsVisible && m_hasAddressLine, true);
    return withDetails;
}

// A party the server keeps a card of can be opened in the first area; the card is asked for
// now, and its arrival refreshes the row through the contact's change. The second area opens by
// itself for a call meant for another user.
void LocalCallListItem::UpdateDetailsRows(const std::optional<bool>& withDetails) {
    if (withDetails) {
        std::shared_ptr<mdl::IContact> contact;
        try {
            contact = m_channel->GetRemoteContact();
        }
        ORLISK_CATCH_ALL
        m_detailsShown = *withDetails && contact && !contact->GetVcardUrl().empty();
        if (!m_detailsShown) {
            m_detailsExpanded = false;
            ReleaseContactDetails();
        } else if (!m_contactDetailsControl) {
            if (m_detailsExpanded)
                ShowContactDetails();
            else
                contact->GetContactInfo();
        }
        if (!GetInitialTargetUser().empty()) m_targetInfoExpanded = true;
    }
    ApplyDetailsRows();
}

// Shows the remote party's card in the first area, made once from a copy of the record: the
// contact may replace its record at any time.
void LocalCallListItem::ShowContactDetails() {
    if (!m_contactDetailsControl) {
        mdl::ContactInfo* record = nullptr;
        try {
            if (const std::shared_ptr<mdl::IContact> contact = m_channel->GetRemoteContact())
                record = contact->GetContactInfo();
        }
        ORLISK_CATCH_ALL
        IGuiServices* services = GetGuiServices();
        if (record == nullptr || services == nullptr) {
            // Nothing to open yet.
            m_detailsExpanded = false;
            ApplyDetailsRows();
            return;
        }
        m_contactDetailsRecord = std::make_unique<mdl::ContactInfo>(*record);
        m_contactDetailsControl = services->CreateContactInfoControl(
            this, m_detailsArea, m_contactDetailsRecord.get(), true);
    }
    ApplyDetailsRows();
}

void LocalCallListItem::ReleaseContactDetails() {
    if (!m_contactDetailsControl) return;
    m_detailsArea->Clear(true);
    m_contactDetailsControl.reset();
    m_contactDetailsRecord.reset();
}

void LocalCallListItem::UpdateMetaInfo() {
    std::wstring meta;
    const bool showTarget = !m_initialTargetName.empty();
    if (const std::optional<std::wstring> diverted = DivertingParty(*m_channel)) {
        if (diverted->empty()) {
            // A private diversion leaves the lines as they were, and names nobody to tell.
            HideMessageBox();
            return;
        }
        // Offered call information names the diverting party in its own box.
        if (ShowMessageBox(*diverted))
            meta = showTarget && InAttendantView() && m_showExtTarget
                       ? Tr(L"Target User: ") + m_initialTargetName
                       : std::wstring();
        else
            meta = showTarget ? Tr(L"Target User: ") + m_initialTargetName
                              : Tr(L"Diverted by: ") + Tr(*diverted);
    } else {
        HideMessageBox();
        mdl::RemoteId referrer;
        std::shared_ptr<mdl::IContact> contact;
        try {
            contact = m_channel->GetRemoteContact();
        }
        ORLISK_CATCH_ALL
        if (contact && contact->GetReferredBy(referrer)) {
            meta = Tr(L"Transferred by: ") +
                   (referrer.IsAnonymous() ? Tr(L"Anonymous") : referrer.GetDisplayString());
        } else if (showTarget && InAttendantView() && m_showExtTarget) {
            meta = Tr(L"Target User: ") + m_initialTargetName;
        }
    }
    m_metaInfoText->SetLabelText(meta);
    m_detailsColumn->Show(m_metaInfoText, m_detailsVisible && !meta.empty());
}

void LocalCallListItem::UpdateBackground() {
    const wxColour& wanted = StateBackground();
    // Each colour change restyles every control of the row in GTK: only a new state's colour.
    if (wanted != GetBackgroundColour()) SetBackgroundColour(wanted);
}

const wxColour& LocalCallListItem::StateBackground() const {
    switch (m_channel->GetState()) {
        case State::kRinging:
        case State::kFailed: return m_failedBackground;
        case State::kConnected: return m_connectedBackground;
        default: return m_normalBackground;
    }
}

bool LocalCallListItem::SetBackgroundColour(const wxColour& colour) {
    ColourControls(colour);
    return CallListItem::SetBackgroundColour(colour);
}

void LocalCallListItem::ColourControls(const wxColour& colour) {
    for (wxWindow* child :
         {static_cast<wxWindow*>(m_transferHereButton), static_cast<wxWindow*>(m_recordButton),
          static_cast<wxWindow*>(m_transferButton), static_cast<wxWindow*>(m_transferDropdown),
          static_cast<wxWindow*>(m_addToMeetButton), static_cast<wxWindow*>(m_holdButton),
          static_cast<wxWindow*>(m_answerButton), static_cast<wxWindow*>(m_hangupButton),
          static_cast<wxWindow*>(m_keypadButton), static_cast<wxWindow*>(m_parkButton),
          static_cast<wxWindow*>(m_ringerButton), static_cast<wxWindow*>(m_launchButton),
          static_cast<wxWindow*>(m_moveButton), static_cast<wxWindow*>(m_lockBitmap),
          static_cast<wxWindow*>(m_targetInfoPanel), static_cast<wxWindow*>(m_emailButton),
          static_cast<wxWindow*>(m_smsButton)}) {
        if (child != nullptr) child->SetBackgroundColour(colour);
    }
    if (m_detailsArea != nullptr)
        for (wxSizerItem* item : m_detailsArea->GetChildren())
            if (wxWindow* details = item->GetWindow()) details->SetBackgroundColour(colour);
}

// The buttons live in the details column, which only a selected row shows.
void LocalCallListItem::ShowButton(wxWindow* button, bool show) {
    button->Show(show && m_detailsVisible);
}

LocalCallListItem::CallButtons LocalCallListItem::OfferedCallButtons() {
    mdl::ILocalCallChannel& call = *m_channel;
    const int state = call.GetState();
    const int recording = call.GetRecordingState();
    CallButtons offered{};
    // DTMF goes out only while the call is connected.
    offered[kKeypadButton] = state == State::kConnected;
    // Recording goes through the meet's server, so the meet must be there.
    offered[kRecordButton] = m_services.meet && m_services.meet->IsAvailable() &&
                             state == State::kConnected && (recording == 3 || recording == 0) &&
                             call.GetRecordingAvailability() != 2;
    offered[kTransferButton] = !m_transferPending && call.CanTransfer();
    offered[kAddToMeetButton] =
        !call.IsRecording() && GetKind() != kOwnDeviceCall && CanAddToMeet();
    offered[kParkButton] = call.GetParkState() && !call.IsConferenceCall();
    offered[kHoldButton] = call.CanResume() || call.CanHold();
    offered[kAnswerButton] = call.CanAnswer();
    offered[kHangupButton] = call.CanHangup();
    offered[kRingerButton] = call.CanSilenceRinger();
    offered[kLaunchButton] = !GetShortcutApplications().empty();
    return offered;
}

// The keys (Tab, the arrows) go along the row's windows in their order, and screen readers along
// the order they were made in: the line's windows are made in the line's order. A button that is
// not made yet has the line made anew, with the buttons offered and those holding their places.
void LocalCallListItem::MakeCallButtons(const CallButtons& offered) {
    CallButtons missing{};
    CallButtons holdingPlaces{};
    wxWindow* const focus = FindFocus();
    int focused = kCallButtonCount;
    for (int which = 0; which < kCallButtonCount; ++which) {
        wxWindow* button = ExistingCallButton(static_cast<CallButton>(which));
        missing[which] = offered[which] && button == nullptr;
        if (button == nullptr) continue;
        if (button == focus) focused = which;
        const wxSizerItem* place = m_buttonLine->GetItem(button);
        holdingPlaces[which] = (place->GetFlag() & wxRESERVE_SPACE_EVEN_IF_HIDDEN) != 0;
    }
    if (std::find(missing.begin(), missing.end(), true) == missing.end()) return;
    DropButtonLine();
    BuildButtonLine(offered, holdingPlaces);
    ColourControls(GetBackgroundColour());
    if (focused != kCallButtonCount && offered[focused])
        ExistingCallButton(static_cast<CallButton>(focused))->SetFocus();
}

void LocalCallListItem::UpdateButtons() {
    UpdateTransferControls();
    // Until the column first shows there is no call line; it is made then and updated.
    if (m_buttonLine == nullptr) return;
    const CallButtons offered = OfferedCallButtons();
    // A button is made when it first shows.
    if (m_detailsVisible) MakeCallButtons(offered);
    for (int which = 0; which < kCallButtonCount; ++which)
        if (wxWindow* button = ExistingCallButton(static_cast<CallButton>(which)))
            ShowButton(button, offered[which]);
    if (m_holdButton != nullptr) {
        if (m_channel->CanResume())
            ApplyImageSet(m_holdButton, m_resumeImages, L"Resume Call");
        else
            ApplyImageSet(m_holdButton, m_holdImages, L"Hold Call");
    }
    if (m_recordButton != nullptr) {
        if (m_channel->IsRecording())
            ApplyImageSet(m_recordButton, m_stopRecordImages, L"Stop Record");
        else
            ApplyImageSet(m_recordButton, m_recordImages, L"Start Record");
    }
    const std::initializer_list<wxWindow*> beforeHold = {
        m_keypadButton, m_recordButton, TransferControl(), m_addToMeetButton, m_parkButton};
    for (wxWindow* button : beforeHold) KeepPlaceOnceShown(button);
}

// Hold and resume take some of the buttons before the hold button away and bring them back:
// once shown, each keeps its place, so the hold button stays under the pointer.
void LocalCallListItem::KeepPlaceOnceShown(wxWindow* button) {
    if (button == nullptr || !button->IsShown()) return;
    wxSizerItem* place = button->GetContainingSizer()->GetItem(button);
    place->SetFlag(place->GetFlag() | wxRESERVE_SPACE_EVEN_IF_HIDDEN);
}

wxWindow* LocalCallListItem::TransferControl() const {
    return m_transferButton != nullptr ? static_cast<wxWindow*>(m_transferButton)
                                       : m_transferDropdown;
}

void LocalCallListItem::UpdateTransferControls() {
    const bool canTransfer = !m_transferPending && m_channel->CanTransfer();
    // The move line's label and choice go with its button: a ringing or refused call cannot be
    // moved. The line also holds the status icons, which stay.
    if (m_moveButton != nullptr) {
        const bool movable = canTransfer && !m_channel->IsRecording();
        const std::initializer_list<wxWindow*> line = {m_moveLabel, m_moveChoice, m_moveButton};
        for (wxWindow* control : line) ShowButton(control, movable);
    }
    if (!m_transferPending) return;
    const int state = m_channel->GetState();
    const bool target = state == State::kConnected || state == State::kOnHold ||
                        state == State::kRemoteHold || state == State::kTransferring;
    if (m_channel->IsTransferring() || !target || GetKind() == kOwnDeviceCall) return;
    BuildTransferHereButton();
    m_sideSizer->Show(m_transferHereSizer, true, true);
    m_rowSizer->Layout();
}

void LocalCallListItem::UpdateLockImage(mdl::RTPEncryptionLevel level) {
    m_encryptionLevel = level;
    if (m_lockBitmap == nullptr) return;
    const wchar_t* image = L"lock_empty.png";
    std::wstring toolTip;
    if (level == mdl::kMediaSrtp) {
        image = L"lock_closed.png";
        toolTip = Tr(L"This call is encrypted");
    } else if (level == mdl::kMediaPlainRtp) {
        image = L"lock_open.png";
        toolTip = Tr(L"This call is not encrypted");
    }
    try {
        m_lockBitmap->SetBitmap(GetResourceLoader().GetBitmap(image, wxBITMAP_TYPE_PNG));
        m_lockBitmap->SetToolTip(toolTip);
    } catch (const std::exception& e) {
        ORLISK_LOG(g_refreshChannel, orlisk::sev::error)
            << L"LocalCallListItem LoadBitmap failed: " << e.what();
    }
}

wxString LocalCallListItem::GetNameLabel() const { return m_nameText->GetLabelText(); }
wxString LocalCallListItem::GetStatusLabel() const { return m_statusText->GetLabelText(); }
wxString LocalCallListItem::GetDurationLabel() const { return m_durationText->GetLabelText(); }
wxString LocalCallListItem::GetMetaInfoLabel() const { return m_metaInfoText->GetLabelText(); }

}  // namespace gui
