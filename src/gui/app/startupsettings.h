#pragma once

#include <string>

namespace mdl {
class ISettingsManager;
}

// The user settings a start brings into shape before the account exists, and whether it must
// ask the user to sign in first. GUI thread, on the application's settings store.
class StartupSettings {
public:
    struct Defaults {
        // The installation's configuration server; a first run keeps it as the server address.
        std::wstring configurationAddress;
        // The translated name of the system's default sound device.
        std::wstring systemDefaultDevice;
        // The installation's defaults of the two switches that a later start may not change.
        bool enableCallControl = true;
        bool showKolvexPreviewToggle = false;
    };

    // Applies the first-run values when "/general/first-time" is unset or true; returns whether
    // this is a first run. The server address becomes the installation's configuration address
    // (never emptied when the installation names one).
    static bool ApplyFirstRunDefaults(mdl::ISettingsManager& settings, const Defaults& defaults);
    // Takes up switches chosen for the next start ("..._upon_restart" 0 or 1), stores a new
    // instance id when none is stored, and settles the call-control and preview switches.
    static void ApplyStartValues(mdl::ISettingsManager& settings, const Defaults& defaults);
    // True on a first run, after a failed sign-in, or when the user name, password or server
    // address is missing and no device sign-in is stored.
    static bool NeedsFirstSignIn(const mdl::ISettingsManager& settings, bool firstRun);
};
