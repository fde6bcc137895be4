#include "engine/engine.h"

#include <array>
#include <cctype>
#include <utility>

#include <boost/signals2/connection.hpp>

#include "engine/account/deviceactivationmanager.h"
#include "engine/account/useraccount.h"
#include "engine/accountmedia.h"
#include "engine/calls/callchannelfactory.h"
#include "engine/calls/localcallmanager.h"
#include "engine/calls/silentalerthandler.h"
#include "engine/contactmanager/contactlistmanager.h"
#include "engine/contactmanager/contactmanager.h"
#include "engine/contactmanager/presencelistshare.h"
#include "engine/contacts/outlookcontactstore.h"
#include "engine/core/engineversion.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/iuaservices.h"
#include "engine/core/iuseraccount.h"
#include "engine/core/notificationcentre.h"
#include "engine/core/ringinggate.h"
#include "engine/core/sipnotifier.h"
#include "engine/history/commhistorymanager.h"
#include "engine/history/eventlogmanager.h"
#include "engine/history/vcardcache.h"
#include "engine/http/certstore.h"
#include "engine/http/httpmanager.h"
#include "engine/http/serverorigin.h"
#include "engine/http/urlorigin.h"
#include "engine/messaging/immanager.h"
#include "engine/messaging/mwimanager.h"
#include "engine/messaging/queuemanager.h"
#include "engine/messaging/smsmanager.h"
#include "engine/networkmonitor/inetworkmonitor.h"
#include "engine/networkmonitor/networkmonitor.h"
#include "engine/presence/callroutingmanager.h"
#include "engine/presence/diversionmanager.h"
#include "engine/presence/diversionmappingmanager.h"
#include "engine/presence/moxtra.h"
#include "engine/presence/personalpresencemanager.h"
#include "engine/presence/presencemanager.h"
#include "engine/presence/shortcutmanager.h"
#include "engine/presence/timezonemanager.h"
#include "engine/proxy/adhocconfchannel.h"
#include "engine/proxy/callrecordingmanager.h"
#include "engine/proxy/proxycallchannelfactory.h"
#include "engine/remotecalls/callcontrolmanager.h"
#include "engine/remotecalls/mycallsmanager.h"
#include "engine/settings/xdgfolders.h"
#include "engine/useragent.h"
#include "engine/webapi/accountserviceevents.h"
#include "engine/webapi/apirequestproxyhandler.h"
#include "engine/webapi/audioservicehandler.h"
#include "engine/webapi/contactlisthandler.h"
#include "engine/webapi/contactsearchhandler.h"
#include "engine/webapi/remotecallhandler.h"
#include "engine/webapi/systemservices.h"
#include "engine/webserver/accesspolicy.h"
#include "engine/webserver/httpserver.h"
#include "engine/webserver/notificationchannelmanager.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/com/registrystore.h"
#include "platform/ipowermonitor.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sip_manager/ua/isipnotifier.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {
namespace {

orlisk::LogChannel channel(L"engine");

// The account hands `service` out through `set` and runs it with its other services.
template <class Service, class Interface>
void HandOut(UserAccount& account, void (UserAccount::*set)(std::shared_ptr<Interface>),
             std::shared_ptr<Service> service) {
    (account.*set)(service);
    account.AddAccountService(std::move(service));
}

}  // namespace

Engine::Engine(std::shared_ptr<ISettingsManager> settings) : settings_(std::move(settings)) {}

Engine::~Engine() {
    // Later posts of the SIP layer are logged and dropped instead of reaching a dead engine.
    if (sipNotifier_) SetSipNotifier({});
}

void Engine::Start() {
    if (IsStarted()) {
        ORLISK_LOG(channel, orlisk::sev::info) << L"Engine was already started";
        return;
    }
    EngineOptions options;
    options.validateCertificates = settings_->GetBool(L"/ssl/validate-certificates", true);
    StartWithOptions(options);
}

void Engine::StartWithOptions(const EngineOptions& options) {
    if (IsStarted()) {
        ORLISK_LOG(channel, orlisk::sev::info) << L"Engine was already started";
        return;
    }
    ORLISK_LOG(channel, orlisk::sev::info) << L"Starting up the engine";
    if (!certStore_) {
        certStore_ = std::make_unique<CertStore>(certificatePath_, options.validateCertificates,
                                                 options.extraCaFile);
    }
    httpManager_ = options.httpManager
                       ? options.httpManager
                       : std::make_shared<HttpManager>(certStore_.get(), userAgentString_);
    // An account's sign-in starts with a download: libcurl opens while the rest starts.
    httpManager_->OpenLibraryAhead();
    // Before the user agent, whose subscriptions may post as soon as they run.
    sipNotifier_ = std::make_shared<SipNotifier>(NotificationCentre::Instance());
    SetSipNotifier(sipNotifier_);
    userAgent_ = std::make_unique<UserAgent>(*this, *this, options.sipPort, *certStore_,
                                             userAgentString_, options.sipStack);
    localCalls_ = options.localCalls;
    makeIdleDetector_ = options.makeIdleDetector;
    powerMonitor_ = options.powerMonitor ? options.powerMonitor
                                         : std::shared_ptr<IPowerMonitor>(IPowerMonitor::Create());
    version_ = std::make_shared<EngineVersion>();

    if (!networkMonitor_) {
        networkMonitor_ =
            options.networkMonitor
                ? options.networkMonitor
                : std::shared_ptr<network::INetworkMonitor>(network::CreateNetworkMonitor());
        stateConnection_ = std::make_unique<boost::signals2::scoped_connection>(
            networkMonitor_->ConnectConnectionStateChanged(
                [this](const network::ConnectionState& state) {
                    OnConnectionStateChanged(state);
                }));
        ipConnection_ =
            std::make_unique<boost::signals2::scoped_connection>(networkMonitor_->ConnectIpChanged(
                [this](const std::string& address) { OnIpChanged(address); }));
    }

    // No periodic pump of the dialog layer: posting into its empty queue wakes the GUI loop,
    // which handles the queue until it is empty, so an idle program is not woken for nothing.
    if (options.webServer && options.webServer->port > 0) StartWebServer(*options.webServer);
}

namespace {

std::vector<std::string> SettingList(const ISettingsManager& settings, const std::wstring& key) {
    std::vector<std::string> items;
    std::string item;
    for (const char c : orlisk::ToNarrowString(settings.GetString(key, L"")) + ",") {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            if (!item.empty()) items.push_back(std::move(item));
            item.clear();
        } else {
            item += c;
        }
    }
    return items;
}

}  // namespace

void Engine::StartWebServer(webserver::HttpServerSettings settings) {
    for (auto& type : SettingList(*settings_, L"/general/local-api-events"))
        settings.eventFilter.insert(std::move(type));
    webOrigins_ = settings.allowedOrigins;
    for (auto& origin : SettingList(*settings_, L"/general/local-api-origins"))
        webOrigins_.push_back(std::move(origin));
    settings.allowedOrigins = webOrigins_;
    httpServer_ = webserver::HttpServer::Create(settings);
    const auto port = httpServer_->Start();
    auto& channels = notifchannel::NotificationChannelManager::Instance();
    proxyHandler_ = std::make_unique<sdk::rest::ApiRequestProxyHandler>(
        httpServer_, httpManager_,
        [this](const std::wstring& url) { return IsServerOrigin(*settings_, url); }, channels);
    httpServer_->AddHandler(L"/api/httpproxy/request", proxyHandler_.get());
    if (localCalls_ && localCalls_->soundSettings) {
        systemServices_ =
            std::make_unique<sdk::rest::SystemServices>(*localCalls_->soundSettings, channels);
        systemServices_->Start();
        audioHandler_ =
            std::make_unique<sdk::rest::AudioServiceHandler>(*systemServices_, *httpServer_);
        httpServer_->AddHandler(L"/api/system/audio", audioHandler_.get());
    }
    ORLISK_LOG(channel, orlisk::sev::info) << L"Engine::StartWebServer port " << port;
}

void Engine::UpdateWebOrigins() {
    if (!httpServer_) return;
    auto origins = webOrigins_;
    if (!serverOrigin_.empty()) origins.push_back(serverOrigin_);
    httpServer_->SetAllowedOrigins(origins);
}

std::shared_ptr<webserver::IHttpServer> Engine::GetHttpServer() const { return httpServer_; }

void Engine::SetCollaborationLibrary(const std::wstring& url) {
    if (httpServer_) httpServer_->SetCollaborationLibrary(orlisk::ToNarrowString(url));
}

IUAServices* Engine::GetUserAgent() { return userAgent_.get(); }

IKeepAliveManager& Engine::GetKeepAliveManager() { return userAgent_->GetKeepAliveManager(); }

std::shared_ptr<IDeviceActivationManager> Engine::GetDeviceActivationManager() {
    if (!deviceActivation_) deviceActivation_ = CreateDeviceActivationManager(httpManager_);
    return deviceActivation_;
}

std::shared_ptr<UserAccount> Engine::CreateUserAccount(
    std::shared_ptr<labels::IPhoneLabelManager> phoneLabels,
    RemoteSettingsManager::Options remoteSettingsOptions) {
    auto account =
        std::make_shared<UserAccount>(shared_from_this(), networkMonitor_, powerMonitor_, settings_,
                                      std::move(phoneLabels), std::move(remoteSettingsOptions));
    AttachAccountServices(*account);
    AddUserAccount(account);
    if (localCalls_) AttachLocalCalls(*account);
    if (httpServer_) AttachLocalApi(account);
    return account;
}

void Engine::AttachLocalApi(const std::shared_ptr<UserAccount>& account) {
    apiAccount_ = account;
    // The earlier account's events stop before the new ones start.
    accountEvents_.reset();
    accountEvents_ = std::make_unique<sdk::rest::AccountServiceEvents>(
        account->GetQueueManager(), account->GetRemoteCallManager(),
        notifchannel::NotificationChannelManager::Instance());
    accountEvents_->Start();
    if (!remoteCallHandler_) {
        remoteCallHandler_ = std::make_unique<sdk::rest::RemoteCallHandler>(
            *httpServer_, [this]() -> IRemoteCallManager* {
                const auto current = apiAccount_.lock();
                return current ? current->GetRemoteCallManager() : nullptr;
            });
        httpServer_->AddHandler(L"/api/remotecalls", remoteCallHandler_.get());
        auto& channels = notifchannel::NotificationChannelManager::Instance();
        contactListHandler_ =
            std::make_unique<sdk::rest::ContactListHandler>(*httpServer_, channels);
        httpServer_->AddHandler(L"/api/contactlist", contactListHandler_.get());
        contactSearchHandler_ =
            std::make_unique<sdk::rest::ContactSearchHandler>(*httpServer_, channels);
        httpServer_->AddHandler(L"/api/contact/search", contactSearchHandler_.get());
    }
    // One handler per endpoint for the engine's life: a new account replaces what they follow
    // instead of leaving earlier handlers publishing each event once more.
    contactListHandler_->Attach(account);
    contactSearchHandler_->Attach(account);
}

// The account's service manager starts these in the order they are added here.
void Engine::AttachAccountServices(UserAccount& account) {
    auto cache = std::make_shared<VcardCache>(account, XdgCacheHome() / "dialcraft");
    VcardCache& events = *cache;
    account.SetVcardCache(std::move(cache), [&events](std::shared_ptr<UserAccountEvent> event) {
        events.OnAccountEvent(event);
    });
    account.SetImManager(std::make_shared<ImManager>(&account));

    HandOut(account, &UserAccount::SetPersonalPresenceManager,
            std::make_shared<presence::PersonalPresenceManager>(account, makeIdleDetector_));
    auto timeZones = std::make_shared<timezone::TimeZoneManager>(account, account.GetHttpManager(),
                                                                 account.GetTicketManager());
    timezone::ITimeZoneManager& zones = *timeZones;
    HandOut(account, &UserAccount::SetTimeZoneManager, std::move(timeZones));
    HandOut(account, &UserAccount::SetPresenceManager,
            std::make_shared<presence::PresenceManager>(account, account,
                                                        account.GetTicketManager(), zones));
    HandOut(account, &UserAccount::SetShortcutManager,
            presence::CreateShortcutManager(account.GetSettingsManager(), account.GetHttpManager(),
                                            account.GetApiAccess(), &account.GetTicketManager()));
    HandOut(account, &UserAccount::SetDiversionManager,
            std::make_shared<diversion::DiversionManager>(account.GetHttpManager(),
                                                          account.GetTicketManager()));
    HandOut(account, &UserAccount::SetDiversionMappingManager,
            std::make_shared<diversion::DiversionMappingManager>(account.GetHttpManager(),
                                                                 account.GetTicketManager()));
    // Not a service of the account: it runs only on its callers' requests.
    account.SetCallRoutingManager(callrouting::CreateCallRoutingManager(
        account.GetHttpManager(), account.GetTicketManager()));
    account.SetMoxtra(moxtra::CreateMoxtra(account.GetHttpManager(), account.GetApiAccess(),
                                           &account.GetTicketManager()));
    HandOut(account, &UserAccount::SetMwiManager, std::make_shared<MwiManager>(&account));
    HandOut(account, &UserAccount::SetQueueManager, std::make_shared<QueueManager>(&account));
    // The account's call-control client serves the device choice and registered devices; each
    // controlled call has a client of its own.
    auto callControl = std::make_shared<callcontrol::CallControlManager>(account.GetHttpManager());
    account.SetCallControlManager(callControl);
    auto myCalls = std::make_shared<MyCallsManager>(
        account, account, account.GetServiceManager(),
        HttpCallChannel::Services{.account = &account,
                                  .tickets = &account.GetTicketManager(),
                                  .http = account.GetHttpManager(),
                                  .appState = &account.GetAppStateManager()},
        callControl);
    account.SetMyCallsManager(myCalls);
    HandOut(account, &UserAccount::SetRemoteCallManager, myCalls);
    HandOut(account, &UserAccount::SetEventLogManager,
            std::make_shared<EventLogManager>(account, account));
    HandOut(account, &UserAccount::SetSmsManager, std::make_shared<SmsManager>(account, account));
    HandOut(account, &UserAccount::SetCommHistoryManager,
            std::make_shared<CommHistoryManager>(account, account.GetHttpManager(),
                                                 account.GetTicketManager(), account,
                                                 *account.GetVcardCache()));
    HandOut(account, &UserAccount::SetContactManager,
            std::make_shared<contact::ContactManager>(account, account.GetHttpManager(),
                                                      account.GetTicketManager()));
    // Each user of the mail client's contacts gets a store (and a worker) of its own.
    OutlookContactStore::Options store;
    store.applicationName = applicationName_;
    store.registryFile = com::RegistryStore::DefaultPath();
    // The three watch the same list: one subscription serves them while none searches.
    const auto share = PresenceListShare::ForAccount(account);
    std::array<std::shared_ptr<ContactListManager>, 3> lists;
    for (auto& list : lists) {
        list = std::make_shared<ContactListManager>(
            account, [store] { return std::make_unique<OutlookContactStore>(store); }, share);
        account.AddAccountService(list);
    }
    account.SetContactListManagers(lists[0], lists[1], lists[2]);
}

void Engine::AttachLocalCalls(UserAccount& account) {
    // Every call is handed out behind a proxy, which may move it to other channels (recording).
    auto media = std::make_shared<AccountMedia>(*this, account);
    auto factory = std::make_shared<ProxyCallChannelFactory>(
        account,
        std::make_shared<CallChannelFactory>(account, media, &account.GetAppStateManager()));
    auto alerts = localCalls_->alertHandler ? localCalls_->alertHandler
                                            : std::make_shared<SilentAlertHandler>();
    auto manager = std::make_shared<LocalCallManager>(
        account, std::move(alerts), &userAgent_->GetSessionFactory(), localCalls_->soundSettings,
        factory, localCalls_->makeVoiceEngine);
    LocalCallManager& service = *manager;
    service.SetRecordingManager(std::make_unique<CallRecordingManager>(
        account, std::move(media), [&service] { return service.GetVoiceEngine(); }));
    service.SetAdHocConfChannel(adhocconf::CreateAdHocConfChannel(account, service));
    account.SetLocalCallManager(std::move(manager), service);
}

void Engine::AddUserAccount(const std::shared_ptr<IUserAccount>& account) {
    accounts_[account->GetInstanceId()] = account;
    auto gates = std::make_shared<RingingGates>();
    for (const auto& [id, weak] : accounts_) {
        if (auto live = weak.lock()) {
            if (auto gate = live->GetRingingGate()) (*gates)[id] = gate;
        }
    }
    ringingGates_.store(std::move(gates));
}

std::shared_ptr<IUserAccount> Engine::FindUserAccount(
    const std::shared_ptr<sip::UserProfile>& profile) {
    std::shared_ptr<IUserAccount> found;
    for (const auto& [id, weak] : accounts_) {
        auto account = weak.lock();
        if (account && profile && account->GetUserProfile() == profile) found = account;
    }
    return found;
}

std::shared_ptr<ISipImManager> Engine::FindImManager(
    const std::shared_ptr<sip::UserProfile>& profile) {
    const auto account = FindUserAccount(profile);
    return account ? account->GetImManager() : nullptr;
}

std::shared_ptr<sip::UserProfile> Engine::FindUserProfile(const sip::SipMessage& request) {
    const sip::Uri& uri = request.header(sip::h_RequestLine).uri();
    if (!uri.exists(p_tinstance)) return nullptr;
    const std::wstring key = orlisk::Utf8ToWideString(uri.param(p_tinstance));
    auto it = accounts_.find(key);
    if (it == accounts_.end()) return nullptr;
    auto account = it->second.lock();
    if (!account || account->GetInstanceId() != key) return nullptr;
    return account->GetUserProfile();
}

std::shared_ptr<const sip::UserProfile> Engine::RingingProfile(const sip::SipMessage& invite) {
    const sip::Uri& uri = invite.header(sip::h_RequestLine).uri();
    if (!uri.exists(p_tinstance)) return nullptr;
    const auto gates = ringingGates_.load();
    if (!gates) return nullptr;
    const auto it = gates->find(orlisk::Utf8ToWideString(uri.param(p_tinstance)));
    if (it == gates->end()) return nullptr;
    const auto gate = it->second.lock();
    return gate ? gate->Admit(invite) : nullptr;
}

void Engine::RefreshTrust() {
    if (certStore_) certStore_->Refresh();
    if (userAgent_) userAgent_->ReloadTrust();
}

void Engine::RecheckNetwork(const std::wstring& serverUrl) {
    const auto origin = UrlOrigin::Parse(serverUrl);
    std::string host = origin ? origin->host : std::string();
    // The probe resolves the host as a name or numeric address: an IPv6 literal loses the
    // brackets it has in a URL (RFC 3986 3.2.2).
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    networkMonitor_->Start(orlisk::Utf8ToWideString(host));
    // Pages of the server the user signs in to may use the local API.
    serverOrigin_ =
        origin ? webserver::AccessPolicy::NormalizeOrigin(orlisk::ToNarrowString(serverUrl))
               : std::string();
    UpdateWebOrigins();
    OnConnectionStateChanged(networkMonitor_->GetConnectionState());
    OnIpChanged(networkMonitor_->GetLocalAddress());
}

void Engine::OnConnectionStateChanged(int state) {
    if (state == connectionState_) return;
    ORLISK_LOG(channel, orlisk::sev::trace)
        << L"Got state:: " << state << L", current state: " << connectionState_;
    connectionState_ = state;
    if (state == network::Connected) {
        localIp_ = networkMonitor_->GetLocalAddress();
        ORLISK_LOG(channel, orlisk::sev::trace)
            << L"Connected. localIp_: " << orlisk::Utf8ToWideString(localIp_);
    } else {
        localIp_.clear();
        ORLISK_LOG(channel, orlisk::sev::trace) << L"Not connected. localIp_: ";
    }
}

void Engine::OnIpChanged(const std::string& address) {
    if (address == localIp_) return;
    ORLISK_LOG(channel, orlisk::sev::trace)
        << L"Local address changed. localIp_: " << orlisk::Utf8ToWideString(address);
    localIp_ = address;
    userAgent_->InitDnsResolver();
}

}  // namespace mdl
