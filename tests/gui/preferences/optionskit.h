#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/frame.h>

#include "desktop/autostartexception.h"
#include "desktop/autostartmanager.h"
#include "desktop/calltomanager.h"
#include "engine/remotesettings/remotesettings.h"
#include "engine/settings/settingsmanager.h"
#include "preferences/preferencedialog.h"
#include "preferences/preferenceservices.h"
#include "preferences/settingspairs.h"
#include "support/scriptedcontactstore.h"
#include "support/tempdir.h"

namespace gui {
class ICheckBox;
}

namespace optionstest {

// What the desktop integration was told, and what it reports.
struct DesktopState {
    bool autoStarting = false;
    std::vector<bool> autoStartSets;
    // A start makes the program the handler of callto: and tel: links.
    bool handlingLinks = true;
    std::vector<bool> linkHandlingSets;
    // Every call throws, as when the desktop's files cannot be read or written.
    bool failing = false;
};

// The provisioned configuration a test signs in with, as the server's document states it.
struct Provisioning {
    std::string displayName{};
    std::string userId{};
    std::string domain{};
    std::vector<std::string> features{};
    bool attendantView = false;
    std::string kolvexUrl{};

    std::string Document() const;
};

// The Options dialog's world: a real settings store in a private folder, a provisioned
// configuration, the mail client's contacts as a scripted store and the desktop integration's
// doubles; the main window is a plain shown frame.
class OptionsFixture : public testing::Test {
protected:
    OptionsFixture();
    ~OptionsFixture() override;
    void SetUp() override;
    void TearDown() override;

    // Starts over with an empty settings store (a case of a table).
    void FreshStore();
    void Seed(const std::map<std::wstring, std::wstring>& values);
    void Provision(const Provisioning& provisioning);
    // Opens the dialog (or raises the open one) and waits until it is on screen.
    gui::PreferenceDialog* Open();
    // Presses OK or Cancel through the buttons' own events and waits until the dialog is gone.
    void PressOk();
    void PressCancel();
    void WaitClosed();
    // Clicks the check box's indicator and waits until its value flips.
    void Toggle(gui::ICheckBox* box);
    std::wstring Stored(const std::wstring& key) const;
    // Message boxes on screen with this caption.
    int Notices(const wxString& caption) const;
    void Shoot(const std::string& name);
    // Whether a window below `top` shows `text` (line breaks read as blanks).
    static bool ShowsText(wxWindow* top, const wxString& text);

    testsupport::TempDir dir;
    int stores = 0;
    std::shared_ptr<mdl::SettingsManager> store;
    std::shared_ptr<const mdl::IRemoteSettings> remote;
    std::shared_ptr<DesktopState> desktop = std::make_shared<DesktopState>();
    std::shared_ptr<testsupport::ScriptedContactStore::State> contacts =
        std::make_shared<testsupport::ScriptedContactStore::State>();
    gui::PreferenceServices services;
    wxFrame* mainWindow = nullptr;
};

// A pair's value in a page's pairs; nullopt when the key is not there.
std::optional<std::wstring> ValueOf(const gui::SettingsPairs& pairs, const std::wstring& key);

}  // namespace optionstest
