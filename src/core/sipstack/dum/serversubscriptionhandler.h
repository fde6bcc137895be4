#pragma once

#include <cstdint>

#include "sipstack/dum/handle.h"

namespace sip {

class SipMessage;

// The application's handler for the notifier side of subscriptions (RFC 6665) of one event
// package, added with DialogUsageManager::addServerSubscriptionHandler. Each callback runs on
// the usage manager's thread inside process(); the handle is valid for the callback and may be
// kept. Every callback has a default, so a handler overrides only what its package needs.
class ServerSubscriptionHandler {
public:
    virtual ~ServerSubscriptionHandler() = default;

    // A REFER made the subscription (RFC 3515 2.4.4); the invite session's onRefer decides on it.
    virtual void onNewSubscriptionFromRefer(ServerSubscriptionHandle, const SipMessage&) {}
    // The subscriber refreshed the subscription (a SUBSCRIBE in its dialog, RFC 6665 4.2.1.2).
    // Answer with the subscription's accept or reject and send; a refresh left unanswered is
    // accepted with the current state sent again in a NOTIFY.
    virtual void onRefresh(ServerSubscriptionHandle, const SipMessage&) {}
    // The subscription is over (expired, ended here, refused by the subscriber or its dialog
    // gone); the handle stays valid until the callback returns.
    virtual void onTerminated(ServerSubscriptionHandle) {}
    // Every NOTIFY and response the subscription is about to send, so that headers can be added
    // and the state kept.
    virtual void onReadyToSend(ServerSubscriptionHandle, SipMessage&) {}
    // The expiry given to a request without Expires; without one the package's default is used.
    virtual bool hasDefaultExpires() const { return false; }
    virtual std::uint32_t getDefaultExpires() const { return 0; }
};

}  // namespace sip
