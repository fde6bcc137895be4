#pragma once

#include "sipstack/dum/handle.h"

namespace sip {

class SipMessage;

// The application's handler for the outcomes of its publications (RFC 3903) of one event
// package, added with DialogUsageManager::addClientPublicationHandler. Called on the usage
// manager's thread.
class ClientPublicationHandler {
public:
    virtual ~ClientPublicationHandler() = default;

    // A PUBLISH (the first, a refresh or an update) got a 2xx; its SIP-ETag is now the
    // request's SIP-If-Match.
    virtual void onSuccess(ClientPublicationHandle handle, const SipMessage& response) = 0;
    // The published state was removed (the PUBLISH with Expires 0 was answered, with a 2xx or
    // a failure); the publication then ends.
    virtual void onRemove(ClientPublicationHandle handle, const SipMessage& response) = 0;
    // A final failure (challenges, 412 and 423 answered first); the publication then ends.
    virtual void onFailure(ClientPublicationHandle handle, const SipMessage& response) = 0;
    // A PUBLISH failed in a way that may pass (408, 500, 503, a failure with Retry-After).
    // `retrySeconds` is the peer's Retry-After, or 0 when it named none. Returns the seconds
    // after which to publish again, or a negative number to fail (onFailure follows). Retries
    // back off: each consecutive retry waits at least twice as long as the one before.
    virtual int onRequestRetry(ClientPublicationHandle handle, int retrySeconds,
                               const SipMessage& response) = 0;
    // Every request the publication is about to send.
    virtual void onReadyToSend(ClientPublicationHandle, SipMessage&) {}
};

}  // namespace sip
