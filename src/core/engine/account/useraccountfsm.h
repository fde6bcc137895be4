#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/signoutreason.h"

namespace mdl {

class IUserAccountFsmHost;
class UserAccountEventInfo;
class UserAccountMachine;

// The account's state machine: decides when the provisioned configuration is downloaded, when
// the client registers, when the account's services run, and what network loss and return,
// suspend and resume, settings and proxy changes, server restarts, sign-out and account stop
// lead to; each step is reported as an account event through the host. It starts not signed
// in.
//
// Differences from a plain retry loop: configuration downloads that fail are retried after
// exponentially growing, jittered, capped delays; a sign-out that arrives while the account
// un-registers for another reason is honoured rather than dropped.
//
// Owned by the user account; driven on the GUI thread. Events delivered while the machine is
// reacting (from a host call inside a reaction) are queued and processed after it, never
// re-entrantly. Timers run on the GUI thread's loop.
class UserAccountFsm {
public:
    // How long a failed registration or a resume waits before the next attempt.
    static constexpr int kRegistrationRetryMs = 10000;
    static constexpr int kResumeDelayMs = 10000;
    // The first and the longest wait before a failed configuration download is retried.
    static constexpr int kConfigurationRetryMs = 10000;
    static constexpr int kConfigurationRetryCapMs = 300000;
    // The subscriptions renewed by a new registration are spread over this much time.
    static constexpr int kSubscriptionRefreshSpreadMs = 10000;

    explicit UserAccountFsm(IUserAccountFsmHost& host);
    // Leaves the active states (their exit work runs); queued events are dropped.
    ~UserAccountFsm();
    UserAccountFsm(const UserAccountFsm&) = delete;
    UserAccountFsm& operator=(const UserAccountFsm&) = delete;

    // Enters the initial state (not signed in). Once.
    void Initiate();

    void SignIn();
    void SignOut(SignOutReason reason, const std::wstring& warningCode = {},
                 const std::wstring& warningAgent = {}, const std::wstring& warningText = {});
    void StopAccount();
    void SettingsChanged();
    void ProxySettingsChanged();
    void ServiceNodeRestart();
    void NetworkConnected();
    // `kind`: the network monitor's connection state (anything but connected).
    void NetworkDisconnected(int kind);
    void Suspend();
    void Resume();
    void RegistrationOk();
    // `details` may be null.
    void RegistrationFailed(std::shared_ptr<UserAccountEventInfo> details);
    void Unregistered();
    void FlowTerminated();

    // The flow the current registration runs over, recorded when it was confirmed; 0 for none.
    std::uint64_t GetFlowKey() const;
    // The innermost active state's name ("NotSignedIn", "Registered", ...), for logs and tests.
    const std::string& GetStateName() const;

private:
    std::unique_ptr<UserAccountMachine> machine_;
};

}  // namespace mdl
