#pragma once

#include "sipstack/dum/handle.h"

namespace sip {

class SipMessage;

// The application's handler for the subscriber side of subscriptions (RFC 6665) of one event
// package. Each callback runs on the usage manager's thread inside process(); the handle is
// valid for the callback and may be kept. The NOTIFY a callback reports is answered with the
// subscription's acceptUpdate or rejectUpdate from inside the callback; one left unanswered is
// accepted with 200.
class ClientSubscriptionHandler {
public:
    virtual ~ClientSubscriptionHandler() = default;

    // The first NOTIFY of the subscription arrived and made it; an update callback follows.
    virtual void onNewSubscription(ClientSubscriptionHandle, const SipMessage&) {}
    // A NOTIFY with Subscription-State "active" / "pending"; `outOfOrder` is set when its CSeq
    // is not above the last one.
    virtual void onUpdateActive(ClientSubscriptionHandle, const SipMessage&, bool) {}
    virtual void onUpdatePending(ClientSubscriptionHandle, const SipMessage&, bool) {}
    // A NOTIFY with a Subscription-State of no RFC 6665 value.
    virtual void onUpdateExtension(ClientSubscriptionHandle, const SipMessage&, bool) {}
    // The subscription is over; `message` is the terminating NOTIFY, null when it ended here.
    // The handle stays valid until the callback returns.
    virtual void onTerminated(ClientSubscriptionHandle, const SipMessage*) {}
    // Every request and response the subscription is about to send.
    virtual void onReadyToSend(ClientSubscriptionHandle, SipMessage&) {}
};

}  // namespace sip
