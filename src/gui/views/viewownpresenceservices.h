#pragma once

#include "presence/iownpresenceservices.h"

namespace mdl {
class IAppSettingsManager;
}

namespace gui {

// The own presence card's services as the main views reach them: the installed view services,
// the main view's notification pop-up and the status card registry `registry`. Setting changes
// come from `settings`, so that the application can make the dialog managers before it installs
// the view services. GUI thread only.
class ViewOwnPresenceServices final : public IOwnPresenceServices {
public:
    ViewOwnPresenceServices(boost::weak_ptr<mdl::IZiruDerManager> registry,
                            mdl::IAppSettingsManager& settings);

    boost::weak_ptr<mdl::IZiruDerManager> GetZiruDerManager() override { return registry_; }
    std::shared_ptr<const mdl::IRemoteSettings> GetRemoteSettings() override;
    std::wstring GetServerAddress() override;
    std::wstring GetUserName() override;
    bool IsPresenceApiEnabled() override;
    std::wstring GetApiTicket(int area) override;
    bool IsRegistered() override;
    Connection ConnectAccountEvent(std::function<void()> slot) override;
    Connection ConnectRemoteSettingsUpdated(std::function<void()> slot) override;
    Connection ConnectSettingChanged(const std::wstring& key, std::function<void()> slot) override;
    void ShowNotification(const std::wstring& text) override;
    mdl::presence::IPersonalPresenceManager* GetPersonalPresenceManager() override;
    mdl::IContactServices* GetContactServices() override;
    mdl::presence::IShortcutManager* GetShortcutManager() override;
    mdl::diversion::IDiversionManager* GetDiversionManager() override;
    mdl::diversion::IDiversionMappingManager* GetDiversionMappingManager() override;
    mdl::callrouting::ICallRoutingManager* GetCallRoutingManager() override;
    mdl::presence::IPresenceManager* GetPresenceManager() override;
    mdl::timezone::ITimeZoneManager* GetTimeZoneManager() override;
    IPresenceShortcutDialogManager* GetPresenceShortcutDialogManager() override;
    ISchedulePresenceDialogManager* GetSchedulePresenceDialogManager() override;
    ICallDiversionDialogManager* GetCallDiversionDialogManager() override;
    ICallerIdDialogManager* GetCallerIdDialogManager() override;

private:
    boost::weak_ptr<mdl::IZiruDerManager> registry_;
    mdl::IAppSettingsManager& settings_;
};

}  // namespace gui
