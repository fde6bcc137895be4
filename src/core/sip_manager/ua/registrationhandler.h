#pragma once

#include <memory>
#include <string>

#include "sipstack/dum/clientregistrationhandler.h"
#include "sipstack/dum/handle.h"

namespace sip {
class DialogUsageManager;
class NameAddr;
class UserProfile;
}  // namespace sip

namespace mdl {

class RegistrationAppDialogSet;

// Registers accounts with the SIP proxy: builds and sends each REGISTER with this client's
// instance, push binding and session id, and, as the usage manager's client-registration
// handler, hands every outcome to the registration manager behind the registration's dialog
// set. Retrying and reacting to failures are the manager's; this handler keeps no state. The
// user agent owns it for its whole life; it runs where the usage manager is processed (the GUI
// thread).
class RegistrationHandler : public sip::ClientRegistrationHandler {
public:
    explicit RegistrationHandler(sip::DialogUsageManager& dum);

    // Sends a REGISTER for `target` with the profile's default registration time. Empty `pushUri`,
    // `token` and `sessionId` are left out; the instance id is always put in. The usage manager
    // takes `dialogSet`.
    void MakeRegistration(std::shared_ptr<sip::UserProfile> profile, const std::string& instanceId,
                          const std::string& pushUri, const std::string& token,
                          const std::string& sessionId, const sip::NameAddr& target,
                          RegistrationAppDialogSet* dialogSet);

    void onSuccess(sip::ClientRegistrationHandle handle, const sip::SipMessage& response) override;
    void onRemoved(sip::ClientRegistrationHandle handle, const sip::SipMessage& response) override;
    // Never lets the stack resend: the failure goes to the manager, which decides.
    int onRequestRetry(sip::ClientRegistrationHandle handle, int retrySeconds,
                       const sip::SipMessage& response) override;
    void onFailure(sip::ClientRegistrationHandle handle, const sip::SipMessage& response) override;
    // Only logged: the account registers again over a new flow when it decides to.
    void onFlowTerminated(sip::ClientRegistrationHandle handle) override;

private:
    sip::DialogUsageManager& dum_;
};

// Refreshes the registration now with the expiry it has; the outcome comes through onSuccess or
// onFailure. `handle` must be valid.
void RefreshRegistration(sip::ClientRegistrationHandle handle);

}  // namespace mdl
