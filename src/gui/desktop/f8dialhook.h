#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/isettingsmanager.h"

namespace mdl {
class AsyncExec;
}

namespace gui {

class X11KeyGrab;

// Dials the text selected in any program when F8 is released, while the setting
// "/general/use-F8-key-to-dial" is on. The selection is read from X's PRIMARY selection, which
// every program fills as the user selects, so nothing is copied and neither the selection nor
// the clipboard changes. Owned by the application object; GUI thread.
class F8DialHook {
public:
    static constexpr int kDialDelayMs = 300;

    // `handleUri` is the application's handler of "callto:" addresses.
    F8DialHook(mdl::ISettingsManager& settings, std::function<void(const std::wstring&)> handleUri);
    ~F8DialHook();
    F8DialHook(const F8DialHook&) = delete;
    F8DialHook& operator=(const F8DialHook&) = delete;

    // Grabs F8 when the setting is on and releases it when off; run at start and on each change.
    void Apply();
    bool IsInstalled() const { return grab_ != nullptr; }

    // Each release restarts the wait, so releases close together make one dial.
    void OnSelectedTextCopiedToClipboardWithF8Key();
    void DialNumberInClipboard();

private:
    mdl::ISettingsManager& settings_;
    std::function<void(const std::wstring&)> handleUri_;
    std::unique_ptr<X11KeyGrab> grab_;
    std::unique_ptr<mdl::AsyncExec> pendingDial_;
    mdl::ISettingsManager::Connection settingChanged_;
};

}  // namespace gui
