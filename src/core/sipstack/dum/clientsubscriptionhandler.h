#pragma once

#include "sipstack/dum/handle.h"

namespace sip {

class SipMessage;

// The application's handler for the subscriber side of subscriptions (RFC 6665) of one event
// package, added with DialogUsageManager::addClientSubscriptionHandler. Each callback runs on
// the usage manager's thread inside process() or a timer of its loop; the handle is valid for
// the callback and may be kept. The NOTIFY a callback reports is answered with the
// subscription's acceptUpdate or rejectUpdate from inside the callback; one left unanswered is
// accepted with 200.
class ClientSubscriptionHandler {
public:
    virtual ~ClientSubscriptionHandler() = default;

    // A NOTIFY with Subscription-State "active" / "pending"; `outOfOrder` is set when its CSeq
    // is not above the last one.
    virtual void onUpdatePending(ClientSubscriptionHandle, const SipMessage&, bool) {}
    virtual void onUpdateActive(ClientSubscriptionHandle, const SipMessage&, bool) {}
    // A NOTIFY with a Subscription-State of no RFC 6665 value.
    virtual void onUpdateExtension(ClientSubscriptionHandle, const SipMessage&, bool) {}
    // A SUBSCRIBE failed for want of an answer (408, 503, a failure with Retry-After), or the
    // notifier ended the subscription with a reason that allows a new one (RFC 6665 4.1.3:
    // "deactivated", "timeout", "probation", "giveup"; or none). `retrySeconds` is the delay the
    // peer asked for (Retry-After, retry-after); else 0 when the reason allows subscribing again
    // at once ("deactivated", "timeout"), -1 otherwise. Returns the seconds after which
    // to subscribe again, or a negative number to end the subscription (onTerminated follows).
    // For "probation" and "giveup" the stack waits at least the peer's delay, or a back-off
    // growing with each attempt when the peer named none.
    virtual int onRequestRetry(ClientSubscriptionHandle, int /*retrySeconds*/, const SipMessage&) {
        return -1;
    }
    // The subscription is over; `message` is the terminating NOTIFY or the failure response,
    // null when it ended here. The handle stays valid until the callback returns.
    virtual void onTerminated(ClientSubscriptionHandle, const SipMessage*) {}
    // The first NOTIFY of the subscription (of one fork, RFC 6665 4.1.2.4) arrived and made
    // it; an update callback follows.
    virtual void onNewSubscription(ClientSubscriptionHandle, const SipMessage&) {}
    // Every request and response the subscription is about to send.
    virtual void onReadyToSend(ClientSubscriptionHandle, SipMessage&) {}
    // No NOTIFY came within 64*T1 of the 2xx to the SUBSCRIBE (RFC 6665 4.1.2.4). The
    // subscription is left as it is: ending it is the application's decision.
    virtual void onNotifyNotReceived(ClientSubscriptionHandle) {}
    // The connection the subscription's dialog went over closed (RFC 5626 flow lost). Nothing
    // is resent; subscribing again is the application's decision.
    virtual void onFlowTerminated(ClientSubscriptionHandle) {}
};

}  // namespace sip
