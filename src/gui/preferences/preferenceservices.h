#pragma once

#include <functional>
#include <memory>
#include <string>

class AutoStartManager;
class CallToManager;
class wxWindow;

namespace mdl {
class ContactSearch;
class IAppSettingsManager;
class IRemoteSettings;
class ISoundSettings;
}  // namespace mdl

namespace gui {

// What the Options dialog and its pages reach of the running program. Filled by the
// application; every function may be empty where the program has no such service, and each
// may answer null. The settings store must outlive every dialog made with these services.
struct PreferenceServices {
    mdl::IAppSettingsManager* settings = nullptr;
    // The signed-in account's provisioned configuration; null before the first download.
    std::function<std::shared_ptr<const mdl::IRemoteSettings>()> remoteSettings;
    std::wstring applicationName;
    bool showKolvexPreviewToggle = false;
    // The sound settings in use (the ringer device of a test ring).
    std::function<mdl::ISoundSettings*()> soundSettings;
    // Start at log-in and the callto:/tel: link handler (the desktop integration).
    std::function<std::unique_ptr<AutoStartManager>()> makeAutoStart;
    std::function<std::unique_ptr<CallToManager>()> makeCallTo;
    // The user's window on the mail client's contacts.
    std::function<std::unique_ptr<mdl::ContactSearch>()> makeContactSearch;
    // The editors of the keyboard bindings and of the external applications, run modally over
    // the given page.
    std::function<void(wxWindow* parent)> editKeyboardBindings;
    std::function<void(wxWindow* parent)> editExternalApplications;
};

}  // namespace gui
