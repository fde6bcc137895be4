#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/iengine.h"
#include "engine/remotesettings/remotesettingsmanager.h"
#include "engine/webserver/httpserversettings.h"
#include "platform/idledetector.h"
#include "sip_manager/ua/isipimaccounts.h"
#include "sipstack/transport/sipstack.h"

namespace boost::signals2 {
class scoped_connection;
}

class IPowerMonitor;
class UserAgent;

namespace sdk::rest {
class AccountServiceEvents;
class ApiRequestProxyHandler;
class AudioServiceHandler;
class ContactListHandler;
class ContactSearchHandler;
class RemoteCallHandler;
class SystemServices;
}  // namespace sdk::rest

namespace mdl {

class CertStore;
class IAlertHandler;
class ISoundSettings;
class EngineVersion;
class IDeviceActivationManager;
class IKeepAliveManager;
class ISettingsManager;
class IUserAccount;
class RingingGate;
class SipNotifier;
class UserAccount;
class VoiceEngine;

namespace labels {
class IPhoneLabelManager;
}
namespace network {
class INetworkMonitor;
}
namespace webserver {
class HttpServer;
class IHttpServer;
}  // namespace webserver

// The calls whose media runs on this computer, for the accounts the engine creates.
struct LocalCallOptions {
    // Plays the rings and raises the window; a silent one when null.
    std::shared_ptr<IAlertHandler> alertHandler;
    // Not owned, outlives the engine; null: the voice engine keeps its own sound devices.
    ISoundSettings* soundSettings = nullptr;
    // Makes the calls' voice engine instead of one on the account's sound devices (a headless
    // engine with file devices); called on the GUI thread whenever no call holds one. Empty: the
    // manager's own.
    std::function<std::shared_ptr<VoiceEngine>()> makeVoiceEngine;
};

// What StartWithOptions builds the engine's account-independent services with.
struct EngineOptions {
    // Whether TLS peers (SIP and HTTPS) must prove who they are.
    bool validateCertificates = true;
    // Trust anchors beyond the system's, such as the lab server's test CA; empty for none.
    std::wstring extraCaFile;
    // Used instead of a new HTTP manager when set.
    std::shared_ptr<HttpManager> httpManager;
    // Used instead of a new polling network monitor when set.
    std::shared_ptr<network::INetworkMonitor> networkMonitor;
    // Used instead of the platform's power monitor when set.
    std::shared_ptr<IPowerMonitor> powerMonitor;
    // The SIP transports' base port: TCP on it, TLS on the next (searched upwards when taken).
    int sipPort = 5060;
    // The SIP stack's DNS and limits.
    sip::SipStackOptions sipStack;
    // When set, every account gets a local call manager that takes its incoming INVITEs.
    std::optional<LocalCallOptions> localCalls;
    // Makes each account's idle detector (poll interval and threshold in ms).
    std::function<std::unique_ptr<IdleDetector>(int, int)> makeIdleDetector = CreateIdleDetector;
    // The local web server's; port 0: none.
    std::shared_ptr<webserver::HttpServerSettings> webServer =
        std::make_shared<webserver::HttpServerSettings>();
};

// The process-wide engine: builds, at start, everything that does not belong to an account (the
// certificate store, the HTTP manager, the SIP user agent, the power monitor, the engine
// version and the network-monitor hooks), creates and files the user accounts by instance id,
// and finds the account an incoming SIP request is addressed to, and the instant-message service
// a MESSAGE belongs to. While started it is the SIP layer's notifier, posting into the
// notification centre. Stopping is not supported: it lives until the process ends. Held by a shared
// pointer (its accounts keep one); created, started and used on the GUI thread.
class Engine final : public IEngine,
                     public ISipImAccounts,
                     public std::enable_shared_from_this<Engine> {
public:
    explicit Engine(std::shared_ptr<ISettingsManager> settings);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Must be called before start to take effect.
    void SetCertificatePath(const std::wstring& path) { certificatePath_ = path; }
    const std::wstring& GetCertificatePath() const { return certificatePath_; }
    void SetUserAgentString(const std::string& text) { userAgentString_ = text; }
    // The name the mail client's add-in registration describes the program by; before accounts
    // are created.
    void SetApplicationName(const std::wstring& name) { applicationName_ = name; }
    const std::string& GetUserAgentString() const override { return userAgentString_; }

    // StartWithOptions with the defaults and "/ssl/validate-certificates" (default true).
    void Start();
    // Builds the account-independent services in order; a second start only logs.
    void StartWithOptions(const EngineOptions& options);
    bool IsStarted() const { return userAgent_ != nullptr; }

    // A new account of this started engine, on its network and power monitors and its settings,
    // filed under its instance id. `phoneLabels` serves the account's configuration downloads;
    // null: the account's own manager does.
    std::shared_ptr<UserAccount> CreateUserAccount(
        std::shared_ptr<labels::IPhoneLabelManager> phoneLabels,
        RemoteSettingsManager::Options remoteSettingsOptions = {});
    // Files `account` under its instance id (replacing an earlier entry with that id); the map
    // keeps a weak reference only.
    void AddUserAccount(const std::shared_ptr<IUserAccount>& account);
    std::shared_ptr<IUserAccount> FindUserAccount(const std::shared_ptr<sip::UserProfile>& profile);
    std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage& request) override;
    // SIP stack thread: through the ringing gate of the account FindUserProfile would find.
    std::shared_ptr<const sip::UserProfile> RingingProfile(const sip::SipMessage& invite) override;
    // The instant-message service of the live account acting with `profile`; null when there
    // is no such account or it has no service attached.
    std::shared_ptr<ISipImManager> FindImManager(
        const std::shared_ptr<sip::UserProfile>& profile) override;

    std::shared_ptr<HttpManager> GetHttpManager() override { return httpManager_; }
    IUAServices* GetUserAgent() override;
    std::shared_ptr<network::INetworkMonitor> GetNetworkMonitor() { return networkMonitor_; }
    // Null before start.
    std::shared_ptr<IPowerMonitor> GetPowerMonitor() { return powerMonitor_; }
    std::shared_ptr<EngineVersion> GetVersion() { return version_; }
    // The user agent's; only once started.
    IKeepAliveManager& GetKeepAliveManager();
    // Made on first use on the engine's HTTP manager; the same one afterwards.
    std::shared_ptr<IDeviceActivationManager> GetDeviceActivationManager();
    // The local web server; null when the options held no port.
    std::shared_ptr<webserver::IHttpServer> GetHttpServer() const;
    // The script library the collaboration pages of the local web server may load; none
    // without a web server.
    void SetCollaborationLibrary(const std::wstring& url);
    // The local address used to reach the server; empty while not connected.
    const std::string& GetLocalIp() const { return localIp_; }

    // Makes the network monitor watch the host of `serverUrl` (an http or https URL; anything
    // else watches no host), then takes up its current state and local address again.
    void RecheckNetwork(const std::wstring& serverUrl) override;
    void RefreshTrust() override;

private:
    // Gives `account` its local call manager.
    void AttachAccountServices(UserAccount& account);
    void AttachLocalCalls(UserAccount& account);
    // Serves the account's calls on other devices and its push events on the local web server;
    // a later account takes them over.
    void AttachLocalApi(const std::shared_ptr<UserAccount>& account);
    // Filter and allowed origins come from "/general/local-api-events" and
    // "/general/local-api-origins" (lists separated by commas or blanks).
    void StartWebServer(webserver::HttpServerSettings settings);
    void UpdateWebOrigins();
    void OnConnectionStateChanged(int state);
    void OnIpChanged(const std::string& address);

    std::shared_ptr<ISettingsManager> settings_;
    std::map<std::wstring, std::weak_ptr<IUserAccount>> accounts_;
    // The accounts' ringing gates by instance id, for the SIP stack thread: replaced whole, never
    // changed in place.
    using RingingGates = std::map<std::wstring, std::weak_ptr<RingingGate>>;
    std::atomic<std::shared_ptr<const RingingGates>> ringingGates_;
    std::wstring certificatePath_;
    std::string userAgentString_;
    std::wstring applicationName_;
    std::unique_ptr<CertStore> certStore_;
    std::shared_ptr<HttpManager> httpManager_;
    std::shared_ptr<network::INetworkMonitor> networkMonitor_;
    std::shared_ptr<IPowerMonitor> powerMonitor_;
    std::shared_ptr<EngineVersion> version_;
    std::shared_ptr<IDeviceActivationManager> deviceActivation_;
    std::unique_ptr<boost::signals2::scoped_connection> stateConnection_;
    std::unique_ptr<boost::signals2::scoped_connection> ipConnection_;
    int connectionState_ = 0;
    std::string localIp_;
    std::shared_ptr<SipNotifier> sipNotifier_;
    std::optional<LocalCallOptions> localCalls_;
    std::function<std::unique_ptr<IdleDetector>(int, int)> makeIdleDetector_;
    // After the services it uses, so it goes first.
    std::unique_ptr<UserAgent> userAgent_;
    // The endpoints the engine registers; before the server, which may still call them.
    std::unique_ptr<sdk::rest::ApiRequestProxyHandler> proxyHandler_;
    std::unique_ptr<sdk::rest::SystemServices> systemServices_;
    std::unique_ptr<sdk::rest::AudioServiceHandler> audioHandler_;
    // The handler reaches the account through the weak pointer, so a request still running when
    // the account goes finds no calls instead of a dead manager.
    std::weak_ptr<UserAccount> apiAccount_;
    std::unique_ptr<sdk::rest::RemoteCallHandler> remoteCallHandler_;
    std::unique_ptr<sdk::rest::ContactListHandler> contactListHandler_;
    std::unique_ptr<sdk::rest::ContactSearchHandler> contactSearchHandler_;
    std::unique_ptr<sdk::rest::AccountServiceEvents> accountEvents_;
    std::shared_ptr<webserver::HttpServer> httpServer_;
    std::vector<std::string> webOrigins_;
    std::string serverOrigin_;
};

}  // namespace mdl
