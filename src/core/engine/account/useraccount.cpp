#include "engine/account/useraccount.h"

#include <utility>

#include <boost/signals2/signal.hpp>

#include "engine/account/accountapiaccess.h"
#include "engine/account/accountnotificationhandler.h"
#include "engine/account/accountsipprofile.h"
#include "engine/account/registrationmanager.h"
#include "engine/account/servicemanager.h"
#include "engine/account/useraccountfsm.h"
#include "engine/contacts/icontactlistmanager.h"
#include "engine/contacts/icontactmanager.h"
#include "engine/core/icallcontrolmanager.h"
#include "engine/core/iengine.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/imycallmanager.h"
#include "engine/core/ipersonalpresencemanager.h"
#include "engine/core/iremotecallmanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/iuaservices.h"
#include "engine/core/notificationcentre.h"
#include "engine/core/ringinggate.h"
#include "engine/core/useraccountevent.h"
#include "engine/http/httpmanager.h"
#include "engine/networkmonitor/inetworkmonitor.h"
#include "engine/remotesettings/phonelabelmanager.h"
#include "engine/rest/userticketmanager.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/uuid.h"
#include "platform/asyncexec.h"
#include "platform/ipowermonitor.h"
#include "platform/isecurity.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/message/warningcategory.h"
#include "sipstack/transaction/transaction.h"

namespace mdl {
namespace {

orlisk::LogChannel g_userAccountChannel(L"useraccount");

constexpr int kFlowFailed = 430;

}  // namespace

struct UserAccount::Signals {
    boost::signals2::signal<void(std::shared_ptr<UserAccountEvent>)> event;
    boost::signals2::signal<void()> stopped;
};

UserAccount::UserAccount(std::shared_ptr<IEngine> engine,
                         std::shared_ptr<network::INetworkMonitor> networkMonitor,
                         std::shared_ptr<IPowerMonitor> powerMonitor,
                         std::shared_ptr<ISettingsManager> settings,
                         std::shared_ptr<labels::IPhoneLabelManager> phoneLabels,
                         RemoteSettingsManager::Options remoteSettingsOptions)
    : engine_(std::move(engine)),
      networkMonitor_(std::move(networkMonitor)),
      powerMonitor_(std::move(powerMonitor)),
      settings_(std::move(settings)),
      phoneLabels_(std::move(phoneLabels)),
      instanceId_(GenerateUuid()),
      ringingGate_(std::make_shared<RingingGate>()),
      signals_(std::make_unique<Signals>()),
      lastEvent_(std::make_shared<UserAccountEvent>(UserAccountEvent::kCreated)) {
    apiAccess_ = std::make_shared<AccountApiAccess>(*this);
    connections_.push_back(std::make_shared<boost::signals2::scoped_connection>(
        networkMonitor_->ConnectConnectionStateChanged([this](const network::ConnectionState& s) {
            if (s == network::Connected) {
                fsm_->NetworkConnected();
            } else {
                fsm_->NetworkDisconnected(s);
            }
        })));

    profile_ = std::make_shared<sip::UserProfile>(*UserAgent().GetMasterProfile());
    profile_->setUserAgent(engine_->GetUserAgentString());
    connectionTermination_ = UserAgent().GetDialogUsageManager().registerForConnectionTermination(
        [this](sip::FlowKey flow) { OnConnectionTerminated(flow); });

    registration_ =
        std::make_unique<RegistrationManager>(UserAgent(), *settings_, profile_, instanceId_);
    connections_.push_back(registration_->ConnectRegistered(
        [this](const sip::SipMessage& response) { OnRegistered(response); }));
    connections_.push_back(registration_->ConnectRegistrationFailed(
        [this](const sip::SipMessage& response) { OnRegistrationFailed(response); }));
    connections_.push_back(registration_->ConnectOnStopped([this] { fsm_->Unregistered(); }));

    connections_.push_back(powerMonitor_->ConnectOnSuspend([this] { OnSuspend(); }));
    connections_.push_back(powerMonitor_->ConnectOnResume([this] { OnResume(); }));
    connections_.push_back(powerMonitor_->ConnectOnQueryEndSession([this] { Stop(); }));

    origins_ = std::make_unique<ServerOrigins>(*settings_);
    tickets_ =
        std::make_unique<UserTicketManager>(engine_->GetHttpManager(), *settings_, *origins_);
    security_ =
        remoteSettingsOptions.security ? remoteSettingsOptions.security : ISecurity::Instance();
    remoteSettingsOptions.security = security_;
    if (!phoneLabels_) {
        phoneLabels_ = std::make_shared<labels::PhoneLabelManager>(
            *settings_, engine_->GetHttpManager(), apiAccess_, tickets_.get());
    }
    remoteSettings_ = RemoteSettingsManager::Create(*this, *tickets_, *phoneLabels_, *origins_,
                                                    std::move(remoteSettingsOptions));
    accountServices_ = std::make_unique<Network::ServiceManager>();
    topServices_ = std::make_unique<Network::ServiceManager>();
    topServices_->AddService(accountServices_.get());

    fsm_ = std::make_unique<UserAccountFsm>(static_cast<IUserAccountFsmHost&>(*this));
    fsm_->Initiate();
    // After the machine: a condition may be announced as soon as the handler listens.
    notifications_ = std::make_unique<AccountNotificationHandler>(
        *NotificationCentre::Instance(), [this](const SignOutCondition& condition) {
            fsm_->SignOut(condition.reason, condition.warningCode, condition.warningAgent,
                          condition.warningText);
        });
}

UserAccount::~UserAccount() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ORLISK_LOG(g_userAccountChannel, orlisk::sev::trace) << L"UserAccount::~UserAccount()";
    ringingGate_->PublishProfile(nullptr);
    notifications_.reset();
    fsm_.reset();
    UserAgent().GetDialogUsageManager().unRegisterForConnectionTermination(connectionTermination_);
}

IUAServices& UserAccount::UserAgent() { return *engine_->GetUserAgent(); }

void UserAccount::SignIn() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    RefreshSignInData();
    // Made now, before the "/server" watch: storing it while signing in would count as a
    // settings change and start the sign-in over.
    EnsureSipInstanceId(*settings_);
    serverWatch_ = settings_->ConnectSettingChanged(L"/server", [this] {
        RefreshSignInData();
        fsm_->SettingsChanged();
    });
    // A downloaded configuration is kept protected: its key is fetched while the network is
    // checked and the configuration downloads, instead of after.
    security_->Prepare();
    fsm_->SignIn();
}

void UserAccount::SignOut(const SignOutReason& reason) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    serverWatch_.reset();
    ORLISK_LOG(g_userAccountChannel, orlisk::sev::debug)
        << L"UserAccount::SignOut: reason: " << static_cast<int>(reason);
    fsm_->SignOut(reason);
}

void UserAccount::Stop() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    fsm_->StopAccount();
}

UserAccount::Connection UserAccount::ConnectOnStopped(std::function<void()> slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return std::make_shared<boost::signals2::scoped_connection>(
        signals_->stopped.connect(std::move(slot)));
}

void UserAccount::OnProxySettingsChanged() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    fsm_->ProxySettingsChanged();
}

void UserAccount::OnServiceNodeRestart() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    fsm_->ServiceNodeRestart();
}

UserAccount::Connection UserAccount::ConnectOnEvent(EventSlot slot) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return std::make_shared<boost::signals2::scoped_connection>(
        signals_->event.connect(std::move(slot)));
}

bool UserAccount::IsSignedIn() const {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return lastEvent_->type == UserAccountEvent::kRegistered;
}

bool UserAccount::HasConfiguration() const {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return lastEvent_->type == UserAccountEvent::kConfigurationReceived;
}

std::shared_ptr<HttpManager> UserAccount::GetHttpManager() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return engine_->GetHttpManager();
}

std::wstring UserAccount::GetProvisionedUserAddress() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return remoteSettings_->GetRemoteSettings()->GetUserAddress();
}

Network::IServiceManager& UserAccount::GetServiceManager() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return *accountServices_;
}

const std::string& UserAccount::GetStateName() const {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return fsm_->GetStateName();
}

void UserAccount::RefreshSignInData() {
    userInfoUrl_ = settings_->GetString(L"/server/address") + L"/dialcraft/userinfo.xml";
    if (!settings_->HasDeviceActivationTicket()) {
        userName_ = settings_->GetString(L"/server/user-name", L"");
        password_ = settings_->GetString(L"/server/user-pwd", L"");
    }
}

void UserAccount::OnRegistered(const sip::SipMessage& response) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (response.exists(h_XOrliskLocation) && !response.header(h_XOrliskLocation).empty()) {
        location_ = orlisk::Utf8ToWideString(response.header(h_XOrliskLocation).front().value());
    }
    // The GRUU the registrar gave is in the profile now (RFC 5627).
    ringingGate_->PublishProfile(std::make_shared<const sip::UserProfile>(*profile_));
    fsm_->RegistrationOk();
}

void UserAccount::OnRegistrationFailed(const sip::SipMessage& response) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ringingGate_->PublishProfile(nullptr);
    auto info = std::make_shared<UserAccountEventInfo>();
    const auto& status = response.header(sip::h_StatusLine);
    info->sipResponseCode = status.statusCode();
    info->reasonPhrase = orlisk::Utf8ToWideString(status.reason());
    if (response.exists(sip::h_Warnings) && !response.header(sip::h_Warnings).empty()) {
        const auto& warning = response.header(sip::h_Warnings).front();
        info->reasonCode = std::to_wstring(warning.code());
        info->reasonAgent = orlisk::Utf8ToWideString(warning.hostname());
        info->reasonText = orlisk::Utf8ToWideString(warning.text());
        // The server's own reasons for refusing this user (disabled, password expired).
        if (warning.code() == 701) info->registrationFailure = 1;
        if (warning.code() == 702) info->registrationFailure = 2;
        // The stack's own 503 for a request that found no connection names the transport's
        // reason in its Warning.
        if (info->sipResponseCode == 503) {
            info->tlsFailure = sip::TlsFailure::FromReason(warning.text());
        }
        info->registrarUnreachable = warning.hostname() == sip::Transaction::kLocalWarningAgent;
    }
    if (info->sipResponseCode == kFlowFailed) {
        // The next registration must open a new flow (RFC 5626 5.3).
        TerminateOutboundFlow();
    }
    fsm_->RegistrationFailed(std::move(info));
}

void UserAccount::OnConnectionTerminated(std::uint64_t flow) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const std::uint64_t current = fsm_->GetFlowKey();
    ORLISK_LOG(g_userAccountChannel, orlisk::sev::trace)
        << L"UserAccount: connection terminated for flowKey: " << flow << L", current flowKey: "
        << current;
    if (flow == 0 || flow != current) return;
    TerminateOutboundFlow();
    fsm_->FlowTerminated();
}

void UserAccount::OnSuspend() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ORLISK_LOG(g_userAccountChannel, orlisk::sev::trace) << L"Got suspend event.";
    fsm_->Suspend();
}

void UserAccount::OnResume() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ORLISK_LOG(g_userAccountChannel, orlisk::sev::trace) << L"Got resume event.";
    fsm_->Resume();
    // The network may have changed while asleep: its state is found out afresh.
    networkMonitor_->Restart();
}

void UserAccount::FireEvent(std::shared_ptr<UserAccountEvent> event) {
    lastEvent_ = event;
    ORLISK_LOG(g_userAccountChannel, orlisk::sev::trace) << L"Firing: " << event->type;
    try {
        signals_->event(event);
    } catch (const std::exception& e) {
        ORLISK_LOG(g_userAccountChannel, orlisk::sev::error)
            << L"A CATCH_ALL exception occurred: " << orlisk::Utf8ToWideString(e.what());
    }
}

void UserAccount::Configure() {
    configurationUpdated_ = remoteSettings_->ConnectUpdated(
        [this](const IRemoteSettings& newSettings, const IRemoteSettings&, RemoteSettingsAction*) {
            UpdateSipProfile(*profile_, newSettings);
        });
    configurationSignOut_ =
        remoteSettings_->ConnectSignOut([this](const SignOutReason& reason) { SignOut(reason); });
    aor_ = ConfigureSipProfile(*profile_, *remoteSettings_->GetRemoteSettings(), *settings_);
}

void UserAccount::DropConfigurationWatch() { configurationUpdated_.reset(); }

void UserAccount::NotifyStopped() {
    pendingStopped_ = std::make_unique<AsyncExec>([this] { signals_->stopped(); }, 0, true);
}

// Each attempt, the automatic retries too, reads the trust anew: a server that came back under
// another authority is trusted without a restart of the program.
void UserAccount::RequestConfiguration() {
    engine_->RefreshTrust();
    remoteSettings_->RequestConfiguration(userInfoUrl_, userName_, password_);
}

UserAccount::Connection UserAccount::ConnectConfigurationUpdated(std::function<void()> slot) {
    return remoteSettings_->ConnectUpdated(
        [slot = std::move(slot)](const IRemoteSettings&, const IRemoteSettings&,
                                 RemoteSettingsAction*) { slot(); });
}

UserAccount::Connection UserAccount::ConnectConfigurationFailed(std::function<void()> slot) {
    return remoteSettings_->ConnectUpdateFailed(std::move(slot));
}

UserAccount::Connection UserAccount::ConnectSignOutRequest(
    std::function<void(const SignOutReason&)> slot) {
    return remoteSettings_->ConnectSignOut(std::move(slot));
}

const RemoteSettingsFailure* UserAccount::GetConfigurationFailure() {
    return remoteSettings_->GetFailure();
}

void UserAccount::ForceStopRemoteSettings() { remoteSettings_->ForceStop(); }

void UserAccount::StartRegistration() {
    engine_->RefreshTrust();
    registration_->Start();
}

void UserAccount::StopRegistration() {
    ringingGate_->PublishProfile(nullptr);
    registration_->Stop();
}

void UserAccount::RemoveRegistration() {
    ringingGate_->PublishProfile(nullptr);
    registration_->Remove();
}

Network::IServiceManager& UserAccount::GetTopServiceManager() { return *topServices_; }

Network::IServiceManager& UserAccount::GetAccountServiceManager() { return *accountServices_; }

void UserAccount::SetLocalCallManager(std::shared_ptr<ILocalCallManager> manager,
                                      IService& service) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    localCalls_ = std::move(manager);
    topServices_->AddService(&service);
}

void UserAccount::SetVcardCache(std::shared_ptr<IVcardCache> cache, EventSlot onEvent) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    vcardCache_ = std::move(cache);
    contactServices_.SetVcardCache(vcardCache_.get());
    connections_.push_back(ConnectOnEvent(std::move(onEvent)));
}

void UserAccount::SetPersonalPresenceManager(
    std::shared_ptr<presence::IPersonalPresenceManager> manager) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    personalPresence_ = std::move(manager);
}

void UserAccount::SetPresenceManager(std::shared_ptr<presence::IPresenceManager> manager) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    presenceSchedule_ = std::move(manager);
}

void UserAccount::SetTimeZoneManager(std::shared_ptr<timezone::ITimeZoneManager> manager) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    timeZones_ = std::move(manager);
}

void UserAccount::SetShortcutManager(std::shared_ptr<presence::IShortcutManager> manager) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    shortcuts_ = std::move(manager);
}

void UserAccount::SetDiversionManager(std::shared_ptr<diversion::IDiversionManager> manager) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    diversion_ = std::move(manager);
}

void UserAccount::SetDiversionMappingManager(
    std::shared_ptr<diversion::IDiversionMappingManager> manager) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    diversionMappings_ = std::move(manager);
}

void UserAccount::SetCallRoutingManager(std::shared_ptr<callrouting::ICallRoutingManager> manager) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    callRouting_ = std::move(manager);
}

void UserAccount::SetMoxtra(std::shared_ptr<moxtra::IMoxtra> service) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    moxtra_ = std::move(service);
}

std::weak_ptr<qmxapi::IApiAccess> UserAccount::GetApiAccess() const { return apiAccess_; }

void UserAccount::SetMwiManager(std::shared_ptr<IMwiManager> manager) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    mwi_ = std::move(manager);
}

void UserAccount::SetRemoteCallManager(std::shared_ptr<IRemoteCallManager> manager) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    remoteCalls_ = std::move(manager);
}

void UserAccount::SetMyCallsManager(std::shared_ptr<IMyCallManager> manager) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    myCalls_ = std::move(manager);
}

void UserAccount::SetCallControlManager(std::shared_ptr<callcontrol::ICallControlManager> manager) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    callControl_ = std::move(manager);
}

void UserAccount::SetQueueManager(std::shared_ptr<IQueueManager> manager) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    queues_ = std::move(manager);
}

void UserAccount::SetCommHistoryManager(std::shared_ptr<ICommHistoryManager> manager) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    commHistory_ = std::move(manager);
}

void UserAccount::SetContactManager(std::shared_ptr<contact::IContactManager> manager) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    contactManager_ = std::move(manager);
}

void UserAccount::SetContactListManagers(std::shared_ptr<IContactListManager> view,
                                         std::shared_ptr<IContactListManager> history,
                                         std::shared_ptr<IContactListManager> api) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    contactLists_ = {std::move(view), std::move(history), std::move(api)};
}

void UserAccount::SetEventLogManager(std::shared_ptr<IEventLogManager> manager) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    eventLog_ = std::move(manager);
}

void UserAccount::SetSmsManager(std::shared_ptr<ISmsManager> manager) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    sms_ = std::move(manager);
}

IUserTicketManager& UserAccount::GetTicketManager() { return *tickets_; }

void UserAccount::AddAccountService(std::shared_ptr<IService> service) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    accountServices_->AddService(service.get());
    ownedServices_.push_back(std::move(service));
}

// Without a local call manager the account has no calls to hang up.
void UserAccount::HangUpAllCalls() {
    if (localCalls_) localCalls_->HangupAllCalls();
}

void UserAccount::DropAllCalls() {
    if (localCalls_) localCalls_->DropAllCalls();
}

void UserAccount::CloseConnections() { UserAgent().CloseConnections(); }

void UserAccount::InitDnsResolver() { UserAgent().InitDnsResolver(); }

void UserAccount::RefreshSubscriptions(int largestDelayMs) {
    UserAgent().RefreshSubscriptions(largestDelayMs);
}

void UserAccount::ResetHttpConnections() {
    if (auto http = engine_->GetHttpManager()) http->Reset();
}

void UserAccount::RestartNetworkMonitor() { networkMonitor_->Restart(); }

int UserAccount::GetConnectionState() { return networkMonitor_->GetConnectionState(); }

void UserAccount::RecheckNetwork(const std::wstring& serverUrl) {
    engine_->RecheckNetwork(serverUrl);
}

std::uint64_t UserAccount::GetOutboundFlow() { return profile_->getClientOutboundFlowTuple(); }

void UserAccount::TerminateOutboundFlow() {
    UserAgent().TerminateFlow(profile_->getClientOutboundFlowTuple());
    profile_->clearClientOutboundFlowTuple();
}

}  // namespace mdl
