#pragma once

#include "sipstack/dum/handle.h"

namespace sip {

class SipMessage;

// The application's handler for the outcomes of its registrations (ClientRegistration), set
// with DialogUsageManager::setClientRegistrationHandler. Called on the usage manager's thread.
class ClientRegistrationHandler {
public:
    virtual ~ClientRegistrationHandler() = default;

    // A REGISTER (the first, a refresh or a retry after 423) got a 2xx.
    virtual void onSuccess(ClientRegistrationHandle handle, const SipMessage& response) = 0;
    // The bindings were removed (removeMyBindings answered 2xx).
    virtual void onRemoved(ClientRegistrationHandle handle, const SipMessage& response) = 0;
    // A REGISTER failed for want of an answer (408, or 503 made by the stack). Returns the seconds
    // after which to send it again, or a negative number to report the failure through onFailure.
    virtual int onRequestRetry(ClientRegistrationHandle handle, int retrySeconds,
                               const SipMessage& response) = 0;
    // A final failure, challenges answered first; the registration then ends.
    virtual void onFailure(ClientRegistrationHandle handle, const SipMessage& response) = 0;
    // The connection the registration went over closed (RFC 5626 flow lost). Nothing is resent;
    // registering again is the application's decision.
    virtual void onFlowTerminated(ClientRegistrationHandle handle) = 0;
};

}  // namespace sip
