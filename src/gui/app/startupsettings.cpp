/*
 * Reads and writes the settings store to prepare it for a start, keeping no state of its own.
 * First-run values, pending switches and defaults are written through short-lived change sets, and
 * the sign-in test only reads. For the two switches, 2 stands for "not set", both as the fallback
 * when reading and as the mark of a spent choice.
 */
#include "app/startupsettings.h"

#include "engine/core/isettingsmanager.h"
#include "engine/core/settingschangeset.h"
#include "orliskutils/uuid.h"

namespace {

constexpr const wchar_t* kDeviceKeys[] = {
    L"/Audio/Speaker/InputDevice", L"/Audio/Speaker/OutputDevice", L"/Audio/Speaker/RingerDevice",
    L"/Audio/Headset/InputDevice", L"/Audio/Headset/OutputDevice", L"/Audio/Headset/RingerDevice"};

// A value chosen for the next start (0 or 1) becomes the switch; the choice is then spent (2).
void TakeUpPendingSwitch(mdl::ISettingsManager& settings, const std::wstring& key) {
    const std::wstring pending = key + L"_upon_restart";
    // An absent entry reads as 2, the same as a spent one, so neither touches the switch.
    const int value = settings.GetInt(pending, 2);
    if (value == 0 || value == 1) {
        mdl::SettingsChangeSet changes(settings, 1);
        changes.SetInt(key, value);
    }
    mdl::SettingsChangeSet changes(settings, 1);
    changes.SetInt(pending, 2);
}

}  // namespace

bool StartupSettings::ApplyFirstRunDefaults(mdl::ISettingsManager& settings,
                                            const Defaults& defaults) {
    // A caller has to keep the returned value, because the flag is false from here on and a second
    // call returns false.
    if (!settings.GetBool(L"/general/first-time", true)) return false;
    mdl::SettingsChangeSet changes(settings, 1);
    changes.SetBool(L"/general/first-time", false);
    changes.SetBool(L"/general/auto-sign-in", true);
    changes.SetString(L"/server/address", defaults.configurationAddress);
    for (const wchar_t* key : kDeviceKeys) changes.SetString(key, defaults.systemDefaultDevice);
    changes.SetString(L"/Audio/Profile", L"Speaker");
    return true;
}

void StartupSettings::ApplyStartValues(mdl::ISettingsManager& settings, const Defaults& defaults) {
    // Pending choices come before the defaults below: with call control unset and 1 pending, the
    // switch becomes 1 here and the later test for 2 leaves it alone.
    TakeUpPendingSwitch(settings, L"/general/enable-call-control");
    TakeUpPendingSwitch(settings, L"/general/enable-kolvex-preview");
    // Written just when empty, so the id stays the same over later starts.
    if (settings.GetString(L"/server/instance", L"").empty()) {
        mdl::SettingsChangeSet changes(settings, 1);
        changes.SetString(L"/server/instance", L"<urn:uuid:" + mdl::GenerateUuid() + L">");
    }
    if (settings.GetInt(L"/general/enable-call-control", 2) == 2) {
        mdl::SettingsChangeSet changes(settings, 1);
        changes.SetInt(L"/general/enable-call-control", defaults.enableCallControl ? 1 : 0);
    }
    // Where the toggle is not offered, the preview goes to 0 even if 1 was stored or has just been
    // taken up.
    if (settings.GetInt(L"/general/enable-kolvex-preview", 2) == 2 ||
        !defaults.showKolvexPreviewToggle) {
        mdl::SettingsChangeSet changes(settings, 1);
        changes.SetInt(L"/general/enable-kolvex-preview", 0);
    }
}

bool StartupSettings::NeedsFirstSignIn(const mdl::ISettingsManager& settings, bool firstRun) {
    if (firstRun) return true;
    // The fallback is -1, so an account without a recorded attempt does not count as failed. A
    // recorded failure asks for sign-in even when a device ticket is stored.
    if (settings.GetInt(L"/general/last-login-attempt-successful", -1) == 0) return true;
    const bool missing = settings.GetString(L"/server/user-name", L"").empty() ||
                         settings.GetString(L"/server/user-pwd", L"").empty() ||
                         settings.GetString(L"/server/address", L"").empty();
    // A ticket makes up for missing entries: an empty password with a ticket returns false,
    // without one true.
    return missing && !settings.HasDeviceActivationTicket();
}
