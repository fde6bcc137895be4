#pragma once

#include "sipstack/dum/handle.h"

namespace sip {
class SipMessage;
}

namespace mdl {

// What the registration handler reports to the registration manager of an account: every
// outcome of its registration, with the full response, so that the manager alone decides what a
// failure or removal means. Implemented by the account's registration manager; called on the GUI
// thread, where the dialog usage manager is processed.
class IRegistrationManager {
public:
    virtual ~IRegistrationManager() = default;

    virtual void OnRegistered(sip::ClientRegistrationHandle handle,
                              const sip::SipMessage& response) = 0;
    virtual void OnRegistrationFailed(sip::ClientRegistrationHandle handle,
                                      const sip::SipMessage& response) = 0;
    virtual void OnRegistrationRemoved(sip::ClientRegistrationHandle handle,
                                       const sip::SipMessage& response) = 0;
};

}  // namespace mdl
