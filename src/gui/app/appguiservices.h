#pragma once

#include <functional>
#include <memory>
#include <string>

#include "toolkit/guiservices.h"
#include "toolkit/iappsettings.h"
#include "toolkit/iwindowsettings.h"

class AppSettings;

namespace mdl {
class ICallManager;
class IUserAccount;
class SettingsManager;
}  // namespace mdl

// What the toolkit's windows reach of the application: the resource loader over the program's
// archive, the skin colours of the application settings, the views' sash positions in the user
// settings store, the signed-in account's provisioned settings and local calls, and the call
// manager that a contact card's number calls through. A part of
// the application object (the names of the toolkit's services clash with the locator's), made
// once the settings exist and installed while it lives; GUI thread.
class AppGuiServices final : public gui::IGuiServices,
                             private gui::IAppSettings,
                             private gui::IWindowSettings {
public:
    AppGuiServices(AppSettings& appSettings, mdl::SettingsManager& settings,
                   std::function<std::shared_ptr<mdl::IUserAccount>()> account,
                   std::function<mdl::ICallManager*()> calls);
    ~AppGuiServices() override;
    AppGuiServices(const AppGuiServices&) = delete;
    AppGuiServices& operator=(const AppGuiServices&) = delete;

    // Unpacks the archive below the local settings folder; throws std::runtime_error when the
    // program's resources cannot be found.
    void CreateResourceLoader();
    void DeleteResourceLoader();

    gui::IResourceLoader2* GetResourceLoader() override { return loader_.get(); }
    const gui::IAppSettings& GetAppSettings() override { return *this; }
    gui::IWindowSettings& GetWindowSettings() override { return *this; }
    const mdl::IRemoteSettings* GetRemoteSettings() override;
    mdl::ILocalCallManager* GetLocalCallManager() override;
    mdl::labels::IPhoneLabelManager* GetPhoneLabelManager() override;
    // Every detail, black text; clickable labels act as the contacts tab's.
    std::shared_ptr<wxEvtHandler> CreateContactInfoControl(wxWindow* parent, wxSizer* sizer,
                                                           mdl::ContactInfo* record,
                                                           bool clickableLabels) override;

private:
    wxColour GetColour(const std::wstring& key, const wxColour& fallback) const override;
    int GetSashPosition(const std::wstring& viewName, int fallback) const override;
    void SetSashPosition(const std::wstring& viewName, int position) override;

    AppSettings& appSettings_;
    mdl::SettingsManager& settings_;
    std::function<std::shared_ptr<mdl::IUserAccount>()> account_;
    std::function<mdl::ICallManager*()> calls_;
    std::unique_ptr<gui::IResourceLoader2> loader_;
    gui::IGuiServices* previous_;
};
