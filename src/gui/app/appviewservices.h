#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "orliskutils/threadchecker.h"
#include "views/iviewservices.h"

class AppSettings;

namespace gui {
struct PreferenceServices;
class IServicesBrowser;
}  // namespace gui

namespace mdl {
class ICallManager;
class IContactLookup;
class IFeatureManager;
class IRemoteSettings;
class IAppSettingsManager;
class UserAccount;
}  // namespace mdl

// What the main views reach of the running program: the user settings store, the application
// settings' addresses, the account's events, configuration, own presence role, local calls and
// calls on the user's other devices, and the feature manager's views. The role and the remote
// calls are heard from the account's own presence and remote-call services, whichever of them
// the account has. Made after the account and the feature manager, gone before them; installed
// while it lives. GUI thread.
class AppViewServices final : public gui::IViewServices {
public:
    struct Sources {
        AppSettings& appSettings;
        mdl::IAppSettingsManager& settings;
        mdl::UserAccount& account;
        mdl::IFeatureManager& features;
        mdl::ICallManager& calls;
        // The application's presence dialog managers; null where one does not run.
        gui::ICallDiversionDialogManager* callDiversionDialogs = nullptr;
        gui::ICallerIdDialogManager* callerIdDialogs = nullptr;
        gui::IPresenceShortcutDialogManager* shortcutDialogs = nullptr;
        gui::ISchedulePresenceDialogManager* scheduleDialogs = nullptr;
        // What the Options dialog reaches; null where it cannot open.
        const gui::PreferenceServices* preferences = nullptr;
        // The local contact source the contact editor looks a number up in; none: no lookup.
        std::function<std::unique_ptr<mdl::IContactLookup>()> makeContactLookup{};
    };

    explicit AppViewServices(Sources sources);
    ~AppViewServices() override;
    AppViewServices(const AppViewServices&) = delete;
    AppViewServices& operator=(const AppViewServices&) = delete;

    mdl::IAppSettingsManager& GetSettingsManager() override;
    std::shared_ptr<const mdl::IRemoteSettings> GetRemoteSettings() override;
    std::wstring GetApplicationName() override;
    std::wstring GetHomeUrl() override;
    std::wstring GetUserProfileUrl() override;
    std::wstring GetHelpUrl() override;
    gui::AbstractView* GetMainView() override;

    Connection ConnectAccountEvent(AccountEventSlot slot) override;
    std::shared_ptr<mdl::UserAccountEvent> GetLastAccountEvent() override;
    bool IsRegistered() override;
    void SignIn() override;
    std::wstring GetAccountLocation() override;
    const mdl::RemoteSettingsFailure* GetConfigurationFailure() override;
    // The feature manager's software update, when it has one.
    void StartUpgrade() override;
    Connection ConnectRemoteSettingsUpdated(std::function<void()> slot) override;

    std::set<int> GetAvailableViews() override;
    Connection ConnectFeaturesChanged(std::function<void()> slot) override;

    std::vector<std::pair<std::wstring, std::wstring>> GetPresenceRoles() override;
    // The role the account's own presence carries; empty without an own-presence service.
    std::wstring GetPresenceRole() override;
    void SetPresenceRole(const std::wstring& id) override;
    Connection ConnectRoleChanged(std::function<void(const std::wstring&)> slot) override;

    mdl::CallOptions& GetCallOptions() override;
    Connection ConnectCallOptionsReset(std::function<void()> slot) override;

    mdl::ILocalCallManager* GetLocalCallManager() override;
    Connection ConnectCallPlaced(std::function<void()> slot) override;
    size_t GetRemoteCallCount() override;
    Connection ConnectRemoteCallCreated(std::function<void()> slot) override;
    Connection ConnectRemoteCallRemoved(std::function<void()> slot) override;

    mdl::IQueueManager* GetQueueManager() override;
    std::shared_ptr<void> SendAccountGet(const std::wstring& url,
                                         std::function<void()> succeeded) override;
    void RestartAccountServices() override;

    bool IsInAttendantQueue() override;
    Connection ConnectQueuesChanged(std::function<void()> slot) override;
    void SetContactHighlight(bool on) override;
    void SearchContacts(const std::wstring& text) override;
    std::wstring GetContactSearchText() override;
    // The account's contact list as it stands; empty without one.
    std::shared_ptr<mdl::Contact> GetDirectEntry() override;
    std::vector<std::shared_ptr<mdl::Contact>> GetListContacts() override;
    std::vector<std::shared_ptr<mdl::Contact>> GetLocalContacts() override;
    bool IsContactBusy(mdl::Contact& contact) override;

    // The account's own presence and its managers of the server data.
    mdl::presence::IPersonalPresenceManager* GetPersonalPresenceManager() override;
    mdl::IContactServices* GetContactServices() override;
    mdl::IContactListManager* GetContactListManager() override;
    mdl::IMwiManager* GetMwiManager() override;
    mdl::callrouting::ICallRoutingManager* GetCallRoutingManager() override;
    mdl::diversion::IDiversionManager* GetDiversionManager() override;
    mdl::diversion::IDiversionMappingManager* GetDiversionMappingManager() override;
    mdl::presence::IPresenceManager* GetPresenceManager() override;
    mdl::timezone::ITimeZoneManager* GetTimeZoneManager() override;
    mdl::presence::IShortcutManager* GetShortcutManager() override;
    std::wstring GetApiTicket(int area) override;
    mdl::callcontrol::ICallControlManager* GetCallControlManager() override;

    // In the program's own frame for the address, raised when it is open already.
    void OpenBrowserFrame(const std::wstring& title, const std::wstring& address) override;
    void CloseBrowserFrames() override;
    void OpenPreferences() override;
    void OpenSchedulePresence() override;
    void OpenCallDiversion() override;
    void OpenPersonalContactEditor() override;
    gui::IPresenceShortcutDialogManager* GetPresenceShortcutDialogManager() override {
        return sources_.shortcutDialogs;
    }
    gui::ISchedulePresenceDialogManager* GetSchedulePresenceDialogManager() override {
        return sources_.scheduleDialogs;
    }
    gui::ICallDiversionDialogManager* GetCallDiversionDialogManager() override;
    gui::ICallerIdDialogManager* GetCallerIdDialogManager() override;
    // Once, on the system's default output device; throws when the sound cannot play.
    std::shared_ptr<void> PlaySound(const std::wstring& path) override;

private:
    static Connection Keep(boost::signals2::connection connection);
    void Unavailable(const char* what) const;
    // The own presence changed: the role, when it is another one, goes to the role's listeners.
    void OnOwnPresenceChanged();

    Sources sources_;
    boost::signals2::signal<void()> remoteUpdated_, remoteCallCreated_, remoteCallRemoved_;
    Connection configuration_;
    boost::signals2::signal<void(const std::wstring&)> roleChanged_;
    // The role last told to the role's listeners.
    std::wstring role_;
    boost::signals2::scoped_connection ownPresence_;
    Connection remoteCallCreation_, remoteCallRemoval_;
    gui::IViewServices* previous_;
    std::unique_ptr<gui::IServicesBrowser> browser_;
    // Where the account raises the signals the views hear through this object.
    orlisk::ThreadChecker threadChecker_;
};
