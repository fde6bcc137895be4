#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/weak_ptr.hpp>

namespace mdl {
class IContactServices;
class IRemoteSettings;
class IZiruDerManager;
namespace callrouting {
class ICallRoutingManager;
}
namespace diversion {
class IDiversionManager;
class IDiversionMappingManager;
}  // namespace diversion
namespace presence {
class IPersonalPresenceManager;
class IPresenceManager;
class IShortcutManager;
}  // namespace presence
namespace timezone {
class ITimeZoneManager;
}
}  // namespace mdl

namespace gui {

class ICallDiversionDialogManager;
class ICallerIdDialogManager;
class IPresenceShortcutDialogManager;
class ISchedulePresenceDialogManager;

// What the own presence card and its dialogs reach of the account and the application. Each
// getter asks afresh; a manager is null while it does not run. GUI thread only.
class IOwnPresenceServices {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    virtual ~IOwnPresenceServices() = default;

    virtual boost::weak_ptr<mdl::IZiruDerManager> GetZiruDerManager() = 0;
    // The account's current configuration; never null.
    virtual std::shared_ptr<const mdl::IRemoteSettings> GetRemoteSettings() = 0;
    // The user settings "/server/address" and "/server/user-name".
    virtual std::wstring GetServerAddress() = 0;
    virtual std::wstring GetUserName() = 0;
    // The user setting "/configuration/presenceapi".
    virtual bool IsPresenceApiEnabled() = 0;
    // The account's API ticket of the area (1 calls, 3 contact); "" without one.
    virtual std::wstring GetApiTicket(int area) = 0;
    virtual bool IsRegistered() = 0;
    // After every event of the account and after every new configuration.
    virtual Connection ConnectAccountEvent(std::function<void()> slot) = 0;
    virtual Connection ConnectRemoteSettingsUpdated(std::function<void()> slot) = 0;
    // After each change of the user setting `key`.
    virtual Connection ConnectSettingChanged(const std::wstring& key,
                                             std::function<void()> slot) = 0;
    // Shows the text in a pop-up over the main window.
    virtual void ShowNotification(const std::wstring& text) = 0;

    virtual mdl::presence::IPersonalPresenceManager* GetPersonalPresenceManager() = 0;
    // What the account's contacts fetch their cards and pictures through.
    virtual mdl::IContactServices* GetContactServices() = 0;
    virtual mdl::presence::IShortcutManager* GetShortcutManager() = 0;
    virtual mdl::diversion::IDiversionManager* GetDiversionManager() = 0;
    virtual mdl::diversion::IDiversionMappingManager* GetDiversionMappingManager() = 0;
    virtual mdl::callrouting::ICallRoutingManager* GetCallRoutingManager() = 0;
    // The account's presence schedule and its time zones.
    virtual mdl::presence::IPresenceManager* GetPresenceManager() = 0;
    virtual mdl::timezone::ITimeZoneManager* GetTimeZoneManager() = 0;

    virtual IPresenceShortcutDialogManager* GetPresenceShortcutDialogManager() = 0;
    virtual ISchedulePresenceDialogManager* GetSchedulePresenceDialogManager() = 0;
    virtual ICallDiversionDialogManager* GetCallDiversionDialogManager() = 0;
    virtual ICallerIdDialogManager* GetCallerIdDialogManager() = 0;
};

}  // namespace gui
