#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "engine/core/signoutreason.h"

namespace Network {
class IServiceManager;
}

namespace mdl {

class ISettingsManager;
class UserAccountEvent;
struct RemoteSettingsFailure;

// Everything the account state machine acts on, as the user account provides it: the account's
// own operations, its remote settings and registration managers, its two service managers, and
// the engine-wide SIP, HTTP and network services. Implemented by the user account (and by test
// doubles); called on the GUI thread from inside the machine's reactions.
class IUserAccountFsmHost {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    virtual ~IUserAccountFsmHost() = default;

    // The account.
    virtual void FireEvent(std::shared_ptr<UserAccountEvent> event) = 0;
    // Sets the SIP profile up from the current configuration (may throw SettingNotFound).
    virtual void Configure() = 0;
    // Drops the configuration-update watch that Configure made.
    virtual void DropConfigurationWatch() = 0;
    virtual void NotifyStopped() = 0;
    virtual void SignOut(const SignOutReason& reason) = 0;
    virtual ISettingsManager& Settings() = 0;

    // The remote settings manager: a download with the sign-in data the account cached, its
    // outcome signals, its sign-out requests, the last failure, and a forced stop.
    virtual void RequestConfiguration() = 0;
    virtual Connection ConnectConfigurationUpdated(std::function<void()> slot) = 0;
    virtual Connection ConnectConfigurationFailed(std::function<void()> slot) = 0;
    virtual Connection ConnectSignOutRequest(std::function<void(const SignOutReason&)> slot) = 0;
    // Null when the last download did not fail.
    virtual const RemoteSettingsFailure* GetConfigurationFailure() = 0;
    virtual void ForceStopRemoteSettings() = 0;

    // The registration manager.
    virtual void StartRegistration() = 0;
    virtual void StopRegistration() = 0;
    virtual void RemoveRegistration() = 0;

    // The account's top service manager (local calls and the account services) and the inner
    // one of the account services.
    virtual Network::IServiceManager& GetTopServiceManager() = 0;
    virtual Network::IServiceManager& GetAccountServiceManager() = 0;
    virtual void HangUpAllCalls() = 0;
    // Hangs every call up as HangUpAllCalls does, each call first telling its user that it
    // was lost with the connection to the server.
    virtual void DropAllCalls() = 0;

    // Engine-wide services.
    virtual void CloseConnections() = 0;
    virtual void InitDnsResolver() = 0;
    // Renews every running subscription within `largestDelayMs`, as the account's contact or
    // flow may have changed.
    virtual void RefreshSubscriptions(int largestDelayMs) = 0;
    virtual void ResetHttpConnections() = 0;
    virtual void RestartNetworkMonitor() = 0;
    virtual int GetConnectionState() = 0;
    // Makes the network monitor watch the host of `serverUrl` and re-announce its state.
    virtual void RecheckNetwork(const std::wstring& serverUrl) = 0;

    // The RFC 5626 flow the profile registers over (0 for none); terminating closes it and
    // clears it in the profile.
    virtual std::uint64_t GetOutboundFlow() = 0;
    virtual void TerminateOutboundFlow() = 0;
};

}  // namespace mdl
