#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/signals2/connection.hpp>

namespace mdl {
namespace callcontrol {
class ICallControlManager;
}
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
class Contact;
class IAppSettingsManager;
class IContactListManager;
class IContactServices;
class ILocalCallManager;
class IMwiManager;
class IQueueManager;
class IRemoteSettings;
class UserAccountEvent;
struct RemoteSettingsFailure;
struct CallOptions;
}  // namespace mdl

namespace gui {

class AbstractView;
class ICallDiversionDialogManager;
class ICallerIdDialogManager;
class IPresenceShortcutDialogManager;
class ISchedulePresenceDialogManager;

// What a main view reaches of the application, the account and the subsystems around it. The
// application implements it while a view can exist and installs it with SetViewServices; each
// getter asks afresh and nothing is kept. GUI thread only.
class IViewServices {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;
    using AccountEventSlot = std::function<void(std::shared_ptr<mdl::UserAccountEvent>)>;

    virtual ~IViewServices() = default;

    virtual mdl::IAppSettingsManager& GetSettingsManager() = 0;
    // The account's current configuration; never null (empty before the first download).
    virtual std::shared_ptr<const mdl::IRemoteSettings> GetRemoteSettings() = 0;
    virtual std::wstring GetApplicationName() = 0;
    // The application settings' addresses; "" when not set.
    virtual std::wstring GetHomeUrl() = 0;
    virtual std::wstring GetUserProfileUrl() = 0;
    virtual std::wstring GetHelpUrl() = 0;
    // The main view the application shows, or null.
    virtual AbstractView* GetMainView() = 0;

    // The account: its events in order, the last one (null before any) and whether it is
    // registered now.
    virtual Connection ConnectAccountEvent(AccountEventSlot slot) = 0;
    virtual std::shared_ptr<mdl::UserAccountEvent> GetLastAccountEvent() = 0;
    virtual bool IsRegistered() = 0;
    // Signs the account in again.
    virtual void SignIn() = 0;
    // Where the registrar places the user (its location header); "Unknown" when it does not say.
    virtual std::wstring GetAccountLocation() = 0;
    // Why the last configuration download failed; null when it did not.
    virtual const mdl::RemoteSettingsFailure* GetConfigurationFailure() = 0;
    // Starts the installation of the version the server requires.
    virtual void StartUpgrade() = 0;
    // After every new configuration of the account.
    virtual Connection ConnectRemoteSettingsUpdated(std::function<void()> slot) = 0;

    // The views the application's features allow besides the standard one: 0 ACD, 1 attendant,
    // 2 premium attendant.
    virtual std::set<int> GetAvailableViews() = 0;
    virtual Connection ConnectFeaturesChanged(std::function<void()> slot) = 0;

    // The user's own presence role: (id, name) pairs of the provisioned roles, the current one,
    // publishing another, and its changes.
    virtual std::vector<std::pair<std::wstring, std::wstring>> GetPresenceRoles() = 0;
    virtual std::wstring GetPresenceRole() = 0;
    virtual void SetPresenceRole(const std::wstring& id) = 0;
    virtual Connection ConnectRoleChanged(std::function<void(const std::wstring&)> slot) = 0;

    // The options of the next call, and their reset after each placed call.
    virtual mdl::CallOptions& GetCallOptions() = 0;
    virtual Connection ConnectCallOptionsReset(std::function<void()> slot) = 0;

    // The calls on this computer; null while no account runs.
    virtual mdl::ILocalCallManager* GetLocalCallManager() = 0;
    // The user interface placed a call (the account's notice).
    virtual Connection ConnectCallPlaced(std::function<void()> slot) = 0;
    // Calls on the user's other devices: how many there are, and their arrival and end.
    virtual size_t GetRemoteCallCount() = 0;
    virtual Connection ConnectRemoteCallCreated(std::function<void()> slot) = 0;
    virtual Connection ConnectRemoteCallRemoved(std::function<void()> slot) = 0;

    // The statistics of the user's ACD queues; null while no account runs.
    virtual mdl::IQueueManager* GetQueueManager() = 0;
    // The user's message-waiting counts; null while no account runs.
    virtual mdl::IMwiManager* GetMwiManager() = 0;
    // A GET of `url` with the account's stored credentials; `succeeded` runs on a 2xx answer,
    // a failure is logged only. Releasing the returned handle cancels the request.
    virtual std::shared_ptr<void> SendAccountGet(const std::wstring& url,
                                                 std::function<void()> succeeded) = 0;
    // Restarts the account's services, whose subscriptions then start anew.
    virtual void RestartAccountServices() = 0;

    // Whether the user is a member of the ACD queue named "attendant", and its changes.
    virtual bool IsInAttendantQueue() = 0;
    virtual Connection ConnectQueuesChanged(std::function<void()> slot) = 0;
    // The contact list's highlight mode.
    virtual void SetContactHighlight(bool on) = 0;
    // Starts a contact search with the text.
    virtual void SearchContacts(const std::wstring& text) = 0;
    // The text of the last contact search; "" without one.
    virtual std::wstring GetContactSearchText() = 0;
    // The contact list as it stands: the contact made from a number typed into the search
    // field (or null), the contacts of the list subscription and those of local sources.
    virtual std::shared_ptr<mdl::Contact> GetDirectEntry() = 0;
    virtual std::vector<std::shared_ptr<mdl::Contact>> GetListContacts() = 0;
    virtual std::vector<std::shared_ptr<mdl::Contact>> GetLocalContacts() = 0;
    // Whether the contact's watched dialog state holds a dialog (the party is in a call).
    virtual bool IsContactBusy(mdl::Contact& contact) = 0;

    // The account's managers of the server data a main view keeps fresh, and the publisher of
    // the user's own presence; each null while it does not run.
    virtual mdl::callrouting::ICallRoutingManager* GetCallRoutingManager() = 0;
    virtual mdl::diversion::IDiversionManager* GetDiversionManager() = 0;
    virtual mdl::presence::IShortcutManager* GetShortcutManager() = 0;
    virtual mdl::callcontrol::ICallControlManager* GetCallControlManager() = 0;
    virtual mdl::presence::IPersonalPresenceManager* GetPersonalPresenceManager() = 0;
    virtual mdl::diversion::IDiversionMappingManager* GetDiversionMappingManager() = 0;
    virtual mdl::presence::IPresenceManager* GetPresenceManager() = 0;
    virtual mdl::timezone::ITimeZoneManager* GetTimeZoneManager() = 0;
    // What the account's contacts fetch their cards and pictures through; null without one.
    virtual mdl::IContactServices* GetContactServices() = 0;
    // The account's contact list with its presence and call state; null without one.
    virtual mdl::IContactListManager* GetContactListManager() = 0;
    // The account's API ticket of the area (1: calls); "" without one.
    virtual std::wstring GetApiTicket(int area) = 0;

    // Opens the address in the named browser frame of the program.
    virtual void OpenBrowserFrame(const std::wstring& title, const std::wstring& address) = 0;
    // Closes the browser frames opened so far: the pages of one sign-in stay with it.
    virtual void CloseBrowserFrames() = 0;
    // The dialogs and editors other subsystems own.
    virtual void OpenPreferences() = 0;
    virtual void OpenSchedulePresence() = 0;
    virtual void OpenCallDiversion() = 0;
    virtual void OpenPersonalContactEditor() = 0;
    // The application's managers of the presence dialogs; null where one does not run.
    virtual IPresenceShortcutDialogManager* GetPresenceShortcutDialogManager() = 0;
    virtual ISchedulePresenceDialogManager* GetSchedulePresenceDialogManager() = 0;
    virtual ICallDiversionDialogManager* GetCallDiversionDialogManager() = 0;
    virtual ICallerIdDialogManager* GetCallerIdDialogManager() = 0;
    // Plays a sound file of the program once on the default output device; the returned
    // object stops it when deleted. Throws when it cannot play.
    virtual std::shared_ptr<void> PlaySound(const std::wstring& path) = 0;
};

// The installed services; null when none are.
IViewServices* GetViewServices();
// Installs `services` (null to remove them) and returns the ones installed before.
IViewServices* SetViewServices(IViewServices* services);

}  // namespace gui
