#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/account/appstatemanager.h"
#include "engine/account/iuseraccountfsmhost.h"
#include "engine/account/securitymanager.h"
#include "engine/contacts/contactservices.h"
#include "engine/core/iuseraccount.h"
#include "engine/http/ihttpaccount.h"
#include "engine/http/serverorigins.h"
#include "engine/remotesettings/remotesettingsmanager.h"
#include "orliskutils/threadchecker.h"
#include "sipstack/message/nameaddr.h"

class IPowerMonitor;

namespace Network {
class ServiceManager;
}

namespace mdl {

class AccountApiAccess;
class AccountNotificationHandler;
class AsyncExec;
class ICommHistoryManager;
class IContactListManager;
namespace callcontrol {
class ICallControlManager;
}
namespace contact {
class IContactManager;
}
class IEngine;
class IEventLogManager;
class ISmsManager;
class IMwiManager;
class IMyCallManager;
class IRemoteCallManager;
class IQueueManager;
class ILocalCallManager;
class IService;
class IUAServices;
class IUserTicketManager;
class IVcardCache;
class RegistrationManager;
class UserAccountFsm;
class UserTicketManager;
class UserAccountEvent;

namespace network {
class INetworkMonitor;
}
namespace presence {
class IPersonalPresenceManager;
class IPresenceManager;
class IShortcutManager;
}  // namespace presence
namespace diversion {
class IDiversionManager;
class IDiversionMappingManager;
}  // namespace diversion
namespace callrouting {
class ICallRoutingManager;
}
namespace qmxapi {
class IApiAccess;
}
namespace moxtra {
class IMoxtra;
}
namespace labels {
class IPhoneLabelManager;
}
namespace timezone {
class ITimeZoneManager;
}

// The per-account object of the engine: owns the account's SIP identity (a user profile on the
// user agent's master profile, the address of record, the registration manager), its remote
// settings and API-ticket managers, the service managers that group its services, and the
// state machine that decides when it downloads its configuration, registers, runs its services
// and signs out. Everything that happens to the account (sign-in and sign-out, network changes,
// registration outcomes, lost flows, "/server" settings changes, suspend and resume, the end of
// the session, and the sign-out conditions other services announce through the notification
// centre) becomes a machine event; the machine's steps reach listeners as account events.
//
// Made by the engine after it has started; built, used and destroyed on the GUI thread. The
// engine, the network monitor and the settings store outlive it. Without a phone-label manager
// given, the account builds its own.
// Secrets (the password, the HA1) stay in the settings store's protected keys and the SIP
// profile; they are never logged.
class UserAccount final : public IUserAccount, public IHttpAccount, private IUserAccountFsmHost {
public:
    using EventSlot = std::function<void(std::shared_ptr<UserAccountEvent>)>;
    using Connection = IUserAccountFsmHost::Connection;

    UserAccount(std::shared_ptr<IEngine> engine,
                std::shared_ptr<network::INetworkMonitor> networkMonitor,
                std::shared_ptr<IPowerMonitor> powerMonitor,
                std::shared_ptr<ISettingsManager> settings,
                std::shared_ptr<labels::IPhoneLabelManager> phoneLabels,
                RemoteSettingsManager::Options remoteSettingsOptions = {});
    // Leaves the machine's states (a registered account reports leaving), sends nothing.
    ~UserAccount() override;
    UserAccount(const UserAccount&) = delete;
    UserAccount& operator=(const UserAccount&) = delete;

    // Signs in with the stored server address and credentials (or device activation); throws
    // SettingNotFound when no server address is stored.
    void SignIn();
    void SignOut(const SignOutReason& reason) override;
    // Signs out for good: services stopped, un-registered; the stopped signal follows.
    void Stop();
    Connection ConnectOnStopped(std::function<void()> slot);
    void OnProxySettingsChanged();
    void OnServiceNodeRestart();

    // Each account event, in order; a listener that throws is logged and skipped.
    Connection ConnectOnEvent(EventSlot slot);
    std::shared_ptr<UserAccountEvent> GetLastEvent() const { return lastEvent_; }
    bool IsSignedIn() const;
    bool HasConfiguration() const;

    IEngine* GetEngine() override { return engine_.get(); }
    ISettingsManager* GetSettingsManager() override { return settings_.get(); }
    IRemoteSettingsManager* GetRemoteSettingsManager() override { return remoteSettings_.get(); }
    std::wstring GetInstanceId() const override { return instanceId_; }
    std::shared_ptr<sip::UserProfile> GetUserProfile() override { return profile_; }
    std::shared_ptr<ISipImManager> GetImManager() override { return imManager_; }
    std::shared_ptr<RingingGate> GetRingingGate() override { return ringingGate_; }
    ISecurityManager& GetSecurityManager() override { return securityManager_; }
    IContactServices* GetContactServices() override { return &contactServices_; }
    // The contact lists enter their members here; the account's contacts name parties by them.
    KnownNames& GetKnownNames() { return contactServices_.GetKnownNames(); }
    // The messaging service attaches itself here; the MESSAGEs of the account go to it.
    void SetImManager(std::shared_ptr<ISipImManager> manager) { imManager_ = std::move(manager); }
    std::shared_ptr<HttpManager> GetHttpManager() override;
    std::wstring GetProvisionedUserAddress() override;
    const ServerOrigins& GetServerOrigins() override { return *origins_; }

    const sip::NameAddr& GetAor() const { return aor_; }
    // The user interface's state around calls: the call being transferred, calls placed.
    IAppStateManager& GetAppStateManager() { return appState_; }
    // The server node's name from the last successful REGISTER; "Unknown" before one.
    const std::wstring& GetLocation() const { return location_; }
    RegistrationManager& GetRegistrationManager() { return *registration_; }
    // The account's calls whose media runs on this computer: set once, before sign-in, by
    // whoever builds the account; `service` (the manager itself) joins the top services, so the
    // manager runs while the account is signed in. Null while none is set.
    void SetLocalCallManager(std::shared_ptr<ILocalCallManager> manager, IService& service);
    ILocalCallManager* GetLocalCallManager() const override { return localCalls_.get(); }
    // A per-account service made above the account (the messaging services): kept for the
    // account's life, started and stopped with the account's services. Before sign-in.
    void AddAccountService(std::shared_ptr<IService> service);
    // The services made above the account, set before sign-in (their running parts join through
    // AddAccountService). The cache serves the contacts' cards and hears the account's events
    // through `onEvent`. Each getter gives null while none is set.
    void SetPersonalPresenceManager(std::shared_ptr<presence::IPersonalPresenceManager> manager);
    presence::IPersonalPresenceManager* GetPersonalPresenceManager() const {
        return personalPresence_.get();
    }
    void SetPresenceManager(std::shared_ptr<presence::IPresenceManager> manager);
    presence::IPresenceManager* GetPresenceManager() const { return presenceSchedule_.get(); }
    // The per-user services of the server's REST API.
    void SetTimeZoneManager(std::shared_ptr<timezone::ITimeZoneManager> manager);
    timezone::ITimeZoneManager* GetTimeZoneManager() const { return timeZones_.get(); }
    void SetShortcutManager(std::shared_ptr<presence::IShortcutManager> manager);
    presence::IShortcutManager* GetShortcutManager() const { return shortcuts_.get(); }
    void SetDiversionManager(std::shared_ptr<diversion::IDiversionManager> manager);
    diversion::IDiversionManager* GetDiversionManager() const { return diversion_.get(); }
    void SetDiversionMappingManager(std::shared_ptr<diversion::IDiversionMappingManager> manager);
    diversion::IDiversionMappingManager* GetDiversionMappingManager() const {
        return diversionMappings_.get();
    }
    void SetCallRoutingManager(std::shared_ptr<callrouting::ICallRoutingManager> manager);
    callrouting::ICallRoutingManager* GetCallRoutingManager() const { return callRouting_.get(); }
    void SetMoxtra(std::shared_ptr<moxtra::IMoxtra> service);
    moxtra::IMoxtra* GetMoxtra() const { return moxtra_.get(); }
    // The account's phone labels: the one it was given, else its own.
    labels::IPhoneLabelManager* GetPhoneLabelManager() const { return phoneLabels_.get(); }
    // Where those services send their requests; lives as long as the account.
    std::weak_ptr<qmxapi::IApiAccess> GetApiAccess() const;
    void SetMwiManager(std::shared_ptr<IMwiManager> manager);
    IMwiManager* GetMwiManager() const { return mwi_.get(); }
    void SetRemoteCallManager(std::shared_ptr<IRemoteCallManager> manager);
    IRemoteCallManager* GetRemoteCallManager() const { return remoteCalls_.get(); }
    // The remote call manager and the account's own calls under call control: one object.
    void SetMyCallsManager(std::shared_ptr<IMyCallManager> manager);
    IMyCallManager* GetMyCallsManager() const { return myCalls_.get(); }
    void SetCallControlManager(std::shared_ptr<callcontrol::ICallControlManager> manager);
    callcontrol::ICallControlManager* GetCallControlManager() const { return callControl_.get(); }
    void SetQueueManager(std::shared_ptr<IQueueManager> manager);
    IQueueManager* GetQueueManager() const { return queues_.get(); }
    void SetVcardCache(std::shared_ptr<IVcardCache> cache, EventSlot onEvent);
    IVcardCache* GetVcardCache() const { return vcardCache_.get(); }
    void SetCommHistoryManager(std::shared_ptr<ICommHistoryManager> manager);
    ICommHistoryManager* GetCommHistoryManager() const { return commHistory_.get(); }
    void SetEventLogManager(std::shared_ptr<IEventLogManager> manager);
    IEventLogManager* GetEventLogManager() const { return eventLog_.get(); }
    void SetSmsManager(std::shared_ptr<ISmsManager> manager);
    ISmsManager* GetSmsManager() const { return sms_.get(); }
    void SetContactManager(std::shared_ptr<contact::IContactManager> manager);
    contact::IContactManager* GetContactManager() const { return contactManager_.get(); }
    // The three live views of the contact list: the user interface's search and list, the
    // communication history's rows (which never search) and the local API's contact search.
    void SetContactListManagers(std::shared_ptr<IContactListManager> view,
                                std::shared_ptr<IContactListManager> history,
                                std::shared_ptr<IContactListManager> api);
    IContactListManager* GetContactListManager() const { return contactLists_[0].get(); }
    IContactListManager* GetHistoryContactListManager() const { return contactLists_[1].get(); }
    IContactListManager* GetApiContactListManager() const { return contactLists_[2].get(); }
    // What the account's REST exchanges authenticate with.
    IUserTicketManager& GetTicketManager();
    Network::IServiceManager& GetServiceManager();
    // The machine's innermost state, for logs and tests.
    const std::string& GetStateName() const;

private:
    struct Signals;

    void RefreshSignInData();
    void OnRegistered(const sip::SipMessage& response);
    void OnRegistrationFailed(const sip::SipMessage& response);
    void OnConnectionTerminated(std::uint64_t flow);
    void OnSuspend();
    void OnResume();
    IUAServices& UserAgent();

    // IUserAccountFsmHost
    void FireEvent(std::shared_ptr<UserAccountEvent> event) override;
    void Configure() override;
    void DropConfigurationWatch() override;
    void NotifyStopped() override;
    ISettingsManager& Settings() override { return *settings_; }
    void RequestConfiguration() override;
    Connection ConnectConfigurationUpdated(std::function<void()> slot) override;
    Connection ConnectConfigurationFailed(std::function<void()> slot) override;
    Connection ConnectSignOutRequest(std::function<void(const SignOutReason&)> slot) override;
    const RemoteSettingsFailure* GetConfigurationFailure() override;
    void ForceStopRemoteSettings() override;
    void StartRegistration() override;
    void StopRegistration() override;
    void RemoveRegistration() override;
    Network::IServiceManager& GetTopServiceManager() override;
    Network::IServiceManager& GetAccountServiceManager() override;
    void HangUpAllCalls() override;
    void DropAllCalls() override;
    void CloseConnections() override;
    void InitDnsResolver() override;
    void RefreshSubscriptions(int largestDelayMs) override;
    void ResetHttpConnections() override;
    void RestartNetworkMonitor() override;
    int GetConnectionState() override;
    void RecheckNetwork(const std::wstring& serverUrl) override;
    std::uint64_t GetOutboundFlow() override;
    void TerminateOutboundFlow() override;

    // Its home thread; the public entry points check it in debug builds.
    orlisk::ThreadChecker threadChecker_;
    std::shared_ptr<IEngine> engine_;
    std::shared_ptr<network::INetworkMonitor> networkMonitor_;
    std::shared_ptr<IPowerMonitor> powerMonitor_;
    std::shared_ptr<ISettingsManager> settings_;
    std::shared_ptr<labels::IPhoneLabelManager> phoneLabels_;
    const std::wstring instanceId_;
    std::shared_ptr<sip::UserProfile> profile_;
    std::shared_ptr<ISipImManager> imManager_;
    // Carries a copy of the profile while registered: the SIP stack thread never reads profile_.
    std::shared_ptr<RingingGate> ringingGate_;
    // Calls ask for no SRTP unless the configuration says otherwise.
    SecurityManager securityManager_{*this, 0};
    // Before the calls, which name it: it goes after them.
    AppStateManager appState_;
    // Before the contact services and the services that use it: it goes after them.
    std::shared_ptr<IVcardCache> vcardCache_;
    // Cards of calls' parties are fetched afresh until the account has a vCard cache.
    ContactServices contactServices_{*this, *this, nullptr};
    sip::NameAddr aor_;
    std::wstring location_ = L"Unknown";
    std::unique_ptr<Signals> signals_;
    std::shared_ptr<UserAccountEvent> lastEvent_;
    std::wstring userInfoUrl_;
    std::wstring userName_;
    std::wstring password_;
    // Before the ticket and remote settings managers, which use it.
    std::unique_ptr<ServerOrigins> origins_;
    std::unique_ptr<UserTicketManager> tickets_;
    // The data protection of the configuration's cache.
    std::shared_ptr<ISecurity> security_;
    std::shared_ptr<RemoteSettingsManager> remoteSettings_;
    std::unique_ptr<RegistrationManager> registration_;
    // Before the service managers, which name it: it goes after them.
    std::shared_ptr<ILocalCallManager> localCalls_;
    std::vector<std::shared_ptr<IService>> ownedServices_;
    std::shared_ptr<presence::IPersonalPresenceManager> personalPresence_;
    std::shared_ptr<presence::IPresenceManager> presenceSchedule_;
    std::shared_ptr<AccountApiAccess> apiAccess_;
    std::shared_ptr<timezone::ITimeZoneManager> timeZones_;
    std::shared_ptr<presence::IShortcutManager> shortcuts_;
    std::shared_ptr<diversion::IDiversionManager> diversion_;
    std::shared_ptr<diversion::IDiversionMappingManager> diversionMappings_;
    std::shared_ptr<callrouting::ICallRoutingManager> callRouting_;
    std::shared_ptr<moxtra::IMoxtra> moxtra_;
    std::shared_ptr<IMwiManager> mwi_;
    std::shared_ptr<IRemoteCallManager> remoteCalls_;
    std::shared_ptr<IMyCallManager> myCalls_;
    std::shared_ptr<callcontrol::ICallControlManager> callControl_;
    std::shared_ptr<IQueueManager> queues_;
    std::shared_ptr<ICommHistoryManager> commHistory_;
    std::shared_ptr<contact::IContactManager> contactManager_;
    std::array<std::shared_ptr<IContactListManager>, 3> contactLists_;
    std::shared_ptr<IEventLogManager> eventLog_;
    std::shared_ptr<ISmsManager> sms_;
    std::unique_ptr<Network::ServiceManager> accountServices_;
    std::unique_ptr<Network::ServiceManager> topServices_;
    std::unique_ptr<AsyncExec> pendingStopped_;
    int connectionTermination_ = 0;
    Connection serverWatch_;
    Connection configurationUpdated_;
    Connection configurationSignOut_;
    std::vector<Connection> connections_;
    std::unique_ptr<AccountNotificationHandler> notifications_;
    // Last: its exit work still uses the members above.
    std::unique_ptr<UserAccountFsm> fsm_;
};

}  // namespace mdl
