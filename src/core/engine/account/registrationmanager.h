#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/iservice.h"

namespace sip {
class SipMessage;
class UserProfile;
}  // namespace sip

namespace mdl {

class ISettingsManager;
class IUAServices;

// Keeps one account registered with the SIP proxy. It gathers the account's values (profile,
// address of record from the profile's default From, instance id, push address and token from
// the settings) and has the user agent's registration handler send each REGISTER; the outcomes
// come back as three signals: registered, registration failed, stopped. It never retries on its
// own: the account's state machine decides.
//
// A REGISTER still under way when the registration is stopped or replaced is abandoned, not
// forgotten: should the registrar accept it late, its binding is removed at once and nothing is
// reported, so the server never keeps a binding the account believes gone.
//
// Owned by the account; built, used and destroyed on the GUI thread, where the dialog usage
// manager is processed. The user agent, the settings and the profile outlive it.
class RegistrationManager : public IService {
public:
    using ResponseSlot = std::function<void(const sip::SipMessage& response)>;

    RegistrationManager(IUAServices& userAgent, ISettingsManager& settings,
                        std::shared_ptr<sip::UserProfile> profile, std::wstring instanceId);
    // Sends nothing and emits nothing; a live registration is left to the usage manager.
    ~RegistrationManager() override;
    RegistrationManager(const RegistrationManager&) = delete;
    RegistrationManager& operator=(const RegistrationManager&) = delete;

    // Register with an empty session id.
    void Start() override;
    bool IsStarted() const override { return started_; }
    // Un-registers this client's binding; the stopped signal follows the registrar's answer (a
    // failed un-REGISTER raises registration failed instead). Without a live registration the
    // stopped signal follows on a later turn of the loop.
    void Stop() override;
    // Not supported: throws ForceException.
    void ForceStop() override;
    Connection ConnectOnStopped(std::function<void()> slot) override;

    // Sends a new REGISTER; `sessionId` goes into "X-Orlisk-Session-Id" when not empty. A
    // registration made earlier is abandoned (see above).
    void Register(const std::wstring& sessionId);
    // Re-REGISTERs now with the expiry asked so far; nothing without a live registration.
    void RequestRefresh();
    // Drops the registration without a request (suspend, lost network, dead flow); the server
    // keeps the binding until it expires. Nothing is emitted.
    void Remove();

    // The 2xx of every successful REGISTER (first and refreshes).
    Connection ConnectRegistered(ResponseSlot slot);
    // The final failure response of a REGISTER or un-REGISTER.
    Connection ConnectRegistrationFailed(ResponseSlot slot);

private:
    struct Impl;
    class Attempt;

    std::shared_ptr<Impl> impl_;
    bool started_ = false;
};

}  // namespace mdl
