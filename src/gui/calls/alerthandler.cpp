/*
 * Plays call and chat sounds and draws the user to the main window. Sound names are resolved to
 * files and handed to Play, which puts a new player into the ring or the alert slot. The slot owns
 * the sound, so StopAlerts ends playback by emptying both slots. GetAlertingSoundPath plays
 * nothing and only returns a path.
 */
#include "calls/alerthandler.h"

#include <wx/toplevel.h>
#include <boost/exception/diagnostic_information.hpp>
#include <cstdint>
#include <filesystem>

#include "engine/core/ilocalcallmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/media/isoundsettings.h"
#include "orliskutils/logstatement.h"
#include "platform/audio/waveexception.h"
#include "platform/audio/waveplayer.h"
#include "toolkit/iresourceloader2.h"
#include "views/abstractview.h"

namespace mdl {

namespace {

orlisk::LogChannel g_alertChannel(L"gui");

// The wave player's index of the system's default output device.
constexpr std::uint32_t kDefaultDevice = 0xFFFFFFFF;

}  // namespace

AlertHandler::AlertHandler(Services services) : services_(std::move(services)) {}

// Defined here because the header only declares WavePlayer, and unique_ptr needs the full type to
// delete it.
AlertHandler::~AlertHandler() {
    alertPlayer_.reset();
    ringPlayer_.reset();
}

std::uint32_t AlertHandler::DeviceIndex(Device device) const {
    ISoundSettings* sound = services_.soundSettings ? services_.soundSettings() : nullptr;
    if (device == Device::Default || sound == nullptr) return kDefaultDevice;
    const ISoundSettings::DeviceIndices indices = sound->GetSoundDeviceIndices();
    const int index = device == Device::Ringer ? indices.ringer : indices.output;
    // Any negative index selects the default device: 2 stays 2, while -2 becomes 0xFFFFFFFF and
    // not the 4294967294 a plain cast would give.
    return index < 0 ? kDefaultDevice : static_cast<std::uint32_t>(index);
}

bool AlertHandler::Play(std::unique_ptr<wave::WavePlayer>& slot, const std::wstring& path,
                        Device device, bool loop, const wchar_t* context) {
    try {
        // The player is built in a local first, so when creation throws, the slot keeps its
        // current player. Exceptions other than WaveException pass on to the caller.
        auto player = wave::CreateWavePlayer(path, DeviceIndex(device), loop);
        slot = std::move(player);
        return true;
    } catch (const wave::WaveException& e) {
        // A null context keeps the failure out of the log, for callers that act on the result
        // themselves.
        if (context != nullptr)
            ORLISK_LOG(g_alertChannel, orlisk::sev::error)
                << context << boost::diagnostic_information(e);
        return false;
    }
}

void AlertHandler::PlayRingSound(const std::wstring& name, bool loop) {
    Play(ringPlayer_, services_.resources->GetSoundFile(name), Device::Ringer, loop,
         L"AlertHandler::PlayRingSound, ");
}

void AlertHandler::PlayAlertSound(const std::wstring& name, bool loop) {
    Play(alertPlayer_, services_.resources->GetSoundFile(name), Device::Output, loop,
         L"AlertHandler::PlayAlertSound, ");
}

// Uses the alert slot, so a short sound also ends a busy tone looping there.
void AlertHandler::PlaySound(const std::wstring& name) {
    Play(alertPlayer_, services_.resources->GetSoundFile(name), Device::Default, false,
         L"AlertHandler::PlaySound, ");
}

bool AlertHandler::PlayRingFile(const std::wstring& path, bool loop) {
    return Play(ringPlayer_, path, Device::Ringer, loop, nullptr);
}

bool AlertHandler::PopupOnIncomingCall() const {
    // A missing entry counts as 1, and any value other than 1 means no popup.
    return services_.settings->GetInt(L"/general/popup-incoming-call", 1) == 1;
}

void AlertHandler::StartAlertRing() {
    const std::wstring standard = services_.resources->GetSoundFile(L"ring.wav");
    const std::wstring soundPath = services_.settings->GetString(L"/Audio/Ringer/Sound", standard);
    ORLISK_LOG(g_alertChannel, orlisk::sev::info)
        << L"AlertHandler::StartAlertRing: soundPath is " << soundPath;
    // The standard ring is tried only when the configured sound fails, and the error is logged
    // only when both fail. The window and the attention request follow either way, so a call is
    // still noticed without sound.
    if (!PlayRingFile(soundPath, true) && !PlayRingFile(standard, true))
        ORLISK_LOG(g_alertChannel, orlisk::sev::error)
            << L"AlertHandler::StartAlertRing: can't play standard ringtone";
    if (PopupOnIncomingCall()) ShowMainWindow(true);
    RequestAttention();
}

void AlertHandler::StartAlertRingInCall() {
    // The tone is fixed, without the user's ringtone or a fallback; a failure is logged and the
    // window steps still run.
    Play(ringPlayer_, services_.resources->GetSoundFile(L"ringincall.wav"), Device::Output, true,
         L"AlertHandler::StartAlertRingInCall, ");
    if (PopupOnIncomingCall()) ShowMainWindow(true);
    RequestAttention();
}

void AlertHandler::StopAlerts() {
    // Both slots are emptied, so a busy tone or a chat sound stops along with the ring.
    ringPlayer_.reset();
    alertPlayer_.reset();
    if (gui::AbstractView* view = MainView()) view->StopFlashing();
}

void AlertHandler::ShowMainWindow(bool) {
    gui::AbstractView* view = MainView();
    if (view == nullptr) return;
    // The view's Show also raises it to the foreground.
    view->Show(true);
}

void AlertHandler::RequestAttention() {
    // The error kind keeps the task-bar entry flashing until StopAlerts.
    if (gui::AbstractView* view = MainView()) view->RequestUserAttention(wxUSER_ATTENTION_ERROR);
}

gui::AbstractView* AlertHandler::MainView() const {
    // The getter is tested first because calling an empty std::function throws.
    return services_.mainView ? services_.mainView() : nullptr;
}

bool AlertHandler::InCall() const {
    ILocalCallManager* calls = services_.localCalls ? services_.localCalls() : nullptr;
    // Any listed call counts, since its state is not looked at.
    return calls != nullptr && !calls->GetCalls().empty();
}

void AlertHandler::PlayChatSound() {
    // Both settings default to 1. Outside a call message.wav plays; during one messagedimmed.wav
    // plays, or nothing if the second setting is not 1. If the first is not 1, the second is never
    // read.
    if (services_.settings->GetInt(L"/notifications/chat-sound", 1) != 1) return;
    const bool inCall = InCall();
    if (!inCall) {
        PlaySound(L"message.wav");
    } else if (services_.settings->GetInt(L"/notifications/chat-sound-while-in-call", 1) == 1) {
        PlaySound(L"messagedimmed.wav");
    }
}

void AlertHandler::PlaySwoshSound() { PlaySound(L"swosh.wav"); }

void AlertHandler::PlayHangupSound() { PlaySound(L"hangup.wav"); }

void AlertHandler::PlayAutoAnswerSound() {
    // Played once in the ring slot, so it replaces a ring still looping there. No attention is
    // requested, so this adds no flashing.
    PlayRingSound(L"autoanswer.wav", false);
    if (PopupOnIncomingCall()) ShowMainWindow(true);
}

// Loops until another alert sound takes the slot or StopAlerts empties it.
void AlertHandler::PlayBusySound() { PlayAlertSound(L"busy.wav", true); }

void AlertHandler::PlayConnectErrorSound(bool loop) { PlayAlertSound(L"connect_error.wav", loop); }

std::wstring AlertHandler::GetAlertingSoundPath() {
    const std::wstring language = services_.language ? services_.language() : std::wstring();
    const std::wstring localized = services_.resources->GetLocaleFile(language, L"alerting.wav");
    // With an error code, status reports a failed lookup without throwing, and both an error and a
    // missing file lead to the standard tone.
    std::error_code error;
    const auto status = std::filesystem::status(std::filesystem::path(localized), error);
    if (error || !std::filesystem::exists(status))
        return services_.resources->GetSoundFile(L"alerting.wav");
    return localized;
}

}  // namespace mdl
