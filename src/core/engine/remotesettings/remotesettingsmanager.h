#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/iremotesettingsmanager.h"
#include "engine/remotesettings/remotesettingsfailure.h"

namespace mdl {

class AsyncExec;
class ConfigurationCacheWriter;
template <typename Arg>
class AsyncExec1;
class ISecurity;
class IUserAccount;
class IUserTicketManager;
class RemoteSettings;
class RSMData;
class ServerOrigins;
namespace labels {
class IPhoneLabelManager;
}
namespace rsmfsm {
class RemoteSettingsManagerFsm;
struct ConfigRequest;
}  // namespace rsmfsm

// Keeps the signed-in account's provisioned configuration current: on request it downloads the
// configuration document, makes it the current RemoteSettings, caches it (protected) in the user
// settings store without waiting for that, has the REST API tickets fetched when the configuration
// asks for new ones, tells its listeners, and downloads again before the configuration expires or
// when a lookup in it misses. The service addresses of a configuration that came from the server
// over verified TLS become the server's own origins. One request runs at a time in a state machine
// of its own, replaced by the next. Created by the user account through Create and owned by it
// (shared, so that it can keep itself alive while its signals run: a listener may let it go);
// everything runs on the GUI thread.
class RemoteSettingsManager final : public IRemoteSettingsManager,
                                    public std::enable_shared_from_this<RemoteSettingsManager> {
public:
    struct Options {
        // The data-protection layer for the cache; null: the process-wide one.
        std::shared_ptr<ISecurity> security;
        // Seconds since 1970 UTC; empty: the system clock.
        std::function<std::int64_t()> clock;
    };

    // `origins` must outlive the manager.
    static std::shared_ptr<RemoteSettingsManager> Create(IUserAccount& account,
                                                         IUserTicketManager& tickets,
                                                         labels::IPhoneLabelManager& phoneLabels,
                                                         ServerOrigins& origins,
                                                         Options options = {});
    ~RemoteSettingsManager() override;
    RemoteSettingsManager(const RemoteSettingsManager&) = delete;
    RemoteSettingsManager& operator=(const RemoteSettingsManager&) = delete;

    void Stop() override;
    void ForceStop() override;
    Connection ConnectOnStopped(std::function<void()> slot) override;
    void Start() override;
    bool IsStarted() const override;
    void RequestConfiguration(const std::wstring& url, const std::wstring& user,
                              const std::wstring& password) override;
    // As RequestConfiguration, but a cached configuration that belongs to the same user,
    // password and server and has not expired is used without a download: for the first
    // sign-in after the program starts.
    void RequestCachedConfiguration(const std::wstring& url, const std::wstring& user,
                                    const std::wstring& password);
    std::shared_ptr<IRemoteSettings> GetRemoteSettings() const override;
    void GetConfigurationText(std::string& text) const override;
    bool HasFailure() const override;
    const RemoteSettingsFailure* GetFailure() const override;
    Connection ConnectUpdated(UpdatedSlot slot) override;
    Connection ConnectUpdateFailed(std::function<void()> slot);
    Connection ConnectSignOut(std::function<void(const SignOutReason&)> slot);

    // The seconds to expiry the last refresh was computed from.
    int GetRefreshSeconds() const { return refreshSeconds_; }

    // Called by the state machine.
    void GetConfigStateFetchCompleted(std::shared_ptr<RSMData> cache,
                                      const std::string& documentText,
                                      std::shared_ptr<RemoteSettings> settings);
    void OnConfigurationFailed(int transferCode, long status,
                               const std::list<std::wstring>& headerLines, bool unreadable);
    void OnTicketsFailed(long status);
    // The sign-in cannot go on: it would send the credentials to `address`, outside the
    // server's https origins.
    void OnCredentialsWithheld(const std::wstring& address);
    // A configuration was read for `request` (downloaded or from the cache).
    void OnConfigurationRead(const RemoteSettings& settings, const rsmfsm::ConfigRequest& request);
    // Caches a downloaded configuration in the background (ConfigurationCacheWriter).
    void CacheConfiguration(const rsmfsm::ConfigRequest& request, const std::string& documentText,
                            int expiresSeconds);
    ISecurity& Security() const { return *security_; }
    std::int64_t Now() const { return clock_(); }

    // Held by the state machine while one of its reactions runs: keeps this manager alive and
    // the reaction counted until it is released.
    std::shared_ptr<void> EnterFromMachine();

private:
    struct Signals;
    class MachineCall;

    RemoteSettingsManager(IUserAccount& account, IUserTicketManager& tickets,
                          labels::IPhoneLabelManager& phoneLabels, ServerOrigins& origins,
                          Options options);

    void Request(const std::wstring& url, const std::wstring& user, const std::wstring& password,
                 bool force);
    void StartMachine(bool force);
    void RetireMachine();
    void Install(std::shared_ptr<RemoteSettings> settings);
    void OnExpires();
    void OnSettingNotFound(const std::wstring& kind, const std::wstring& id);
    void ScheduleGet(int seconds);
    void ScheduleRefresh(int expiresIn);

    IUserAccount& account_;
    IUserTicketManager& tickets_;
    labels::IPhoneLabelManager& phoneLabels_;
    ServerOrigins& origins_;
    std::shared_ptr<ISecurity> security_;
    std::function<std::int64_t()> clock_;
    std::shared_ptr<RemoteSettings> current_;
    std::string configurationText_;
    std::unique_ptr<Signals> signals_;
    std::unique_ptr<AsyncExec1<SignOutReason>> pendingSignOut_;
    std::wstring configurationUrl_;
    std::wstring user_;
    std::wstring password_;
    std::unique_ptr<RemoteSettingsFailure> failure_;
    std::unique_ptr<AsyncExec> refreshTimer_;
    int refreshSeconds_ = 0;
    std::unique_ptr<ConfigurationCacheWriter> cacheWriter_;
    std::unique_ptr<rsmfsm::RemoteSettingsManagerFsm> fsm_;
    // Machines replaced while one of their reactions was calling in; destroyed from the loop.
    std::vector<std::unique_ptr<rsmfsm::RemoteSettingsManagerFsm>> retired_;
    std::unique_ptr<AsyncExec> retiredCleanup_;
    // Reactions of a state machine under way (MachineCall).
    int callsFromMachine_ = 0;
    bool started_ = false;
    // Expires with this manager, for the settings objects that outlive it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mdl
