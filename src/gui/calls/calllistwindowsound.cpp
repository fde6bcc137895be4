// The call list's sound warnings: status cards while a call would not be heard or not reach the
// far end, with links that remove the mute.
#include <wx/intl.h>

#include "calls/calllistwindow.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/media/isoundsettings.h"
#include "orliskutils/stringutils.h"
#include "platform/audio/mixerexception.h"
#include "presence/iziruderitemmember.h"
#include "presence/ziruderitem.h"

namespace gui {

namespace {

std::wstring Tr(const wchar_t* text) { return wxGetTranslation(text).ToStdWstring(); }

// "%1%: %2%" filled with the failure's message and code, after translation.
std::wstring MixerFailureText(const wchar_t* format, const MixerException& failure) {
    return orlisk::FillPlaceholders(
        Tr(format),
        {wxString::FromUTF8(failure.Message()).ToStdWstring(), std::to_wstring(failure.Code())});
}

}  // namespace

void CallListWindow::ConnectSoundSettings() {
    mdl::ISoundSettings* sound = m_services.sound;
    if (sound == nullptr) return;
    m_micMuteChangedConnection =
        sound->ConnectMicMuteChanged([this](bool) { UpdateMicMuteCard(); });
    m_speakerMuteChangedConnection =
        sound->ConnectSpeakerMuteChanged([this](bool) { UpdateSpeakerMuteCard(); });
    m_devicesChangedConnection =
        sound->ConnectSoundExistsChanged([this](bool present) { UpdateNoDeviceCard(present); });
    // The window shown at start does not wait for the devices: its cards come once they are known.
    m_devicesCheckedConnection = sound->WhenDevicesChecked([this] {
        UpdateNoDeviceCard(m_services.sound->GetSoundExists());
        UpdateMicMuteCard();
        UpdateSpeakerMuteCard();
    });
}

std::unique_ptr<mdl::ZiruDerItem> CallListWindow::MakeMuteCard(
    const std::wstring& text, const std::wstring& link, const std::wstring& toolTip,
    void (CallListWindow::*action)(), boost::signals2::scoped_connection& click) {
    auto card = std::make_unique<mdl::ZiruDerItem>(m_services.cards, mdl::ZiruDerItemType::Call,
                                                   mdl::ZiruDerCloseMode::Default);
    card->AddTextMember(text);
    mdl::IZiruDerItemMember* member = card->AddTextMember(link);
    member->SetToolTip(toolTip);
    click = member->ConnectClicked([this, action] { (this->*action)(); }, true);
    card->SetIcon(mdl::ZiruDerIcon::Exclamation);
    card->Publish();
    return card;
}

void CallListWindow::UpdateMicMuteCard() {
    mdl::ISoundSettings* sound = m_services.sound;
    if (sound == nullptr) return;
    if (m_services.localCalls->GetCallsCount() > 0 && sound->GetMicMute()) {
        if (m_micMuteCard) return;
        m_micMuteCard = MakeMuteCard(Tr(L"Your microphone is on mute."), Tr(L"Unmute microphone."),
                                     Tr(L"Unmute the microphone"),
                                     &CallListWindow::UnmuteMicrophone, m_micCardLinkConnection);
        return;
    }
    m_micMuteCard.reset();
}

void CallListWindow::UpdateSpeakerMuteCard() {
    mdl::ISoundSettings* sound = m_services.sound;
    if (sound == nullptr) return;
    try {
        if (sound->GetSpeakerMute()) {
            // The link of the card it replaces must not outlive it.
            m_speakerCardLinkConnection.disconnect();
            m_speakerCard =
                MakeMuteCard(Tr(L"Your speakers are on mute."), Tr(L"Unmute speakers."),
                             Tr(L"Unmute the speakers"), &CallListWindow::UnmuteSpeakers,
                             m_speakerCardLinkConnection);
        } else {
            m_speakerCard.reset();
        }
    } catch (const MixerException& failure) {
        ShowErrorCard(m_speakerCard,
                      MixerFailureText(L"Error checking speakers: %1%: %2%", failure));
    }
}

void CallListWindow::UpdateNoDeviceCard(bool devicesPresent) {
    if (devicesPresent) {
        m_noDeviceCard.reset();
    } else if (!m_noDeviceCard) {
        ShowErrorCard(m_noDeviceCard, Tr(L"No speaker or microphone detected"));
    }
}

void CallListWindow::ShowErrorCard(std::unique_ptr<mdl::ZiruDerItem>& slot,
                                   const std::wstring& text) {
    auto card = std::make_unique<mdl::ZiruDerItem>(m_services.cards, mdl::ZiruDerItemType::Status,
                                                   mdl::ZiruDerCloseMode::Default);
    card->AddTextMember(text);
    card->SetIcon(mdl::ZiruDerIcon::Exclamation);
    card->Publish();
    slot = std::move(card);
}

void CallListWindow::RemoveSoundCards() {
    m_micMuteCard.reset();
    m_speakerCard.reset();
}

void CallListWindow::UnmuteMicrophone() { m_services.sound->SetMicMute(false); }

void CallListWindow::UnmuteSpeakers() {
    try {
        m_services.sound->SetSpeakerMute(false);
    } catch (const MixerException& failure) {
        ShowErrorCard(m_speakerCard,
                      MixerFailureText(L"Error unmuting speakers: %1%: %2%", failure));
    }
}

}  // namespace gui
