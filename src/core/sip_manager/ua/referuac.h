#pragma once

#include "sipstack/dum/clientsubscriptionhandler.h"

namespace mdl {

// The client-subscription handler of "refer": the implicit subscriptions of the REFERs the
// calls send (RFC 3515 2.4.4). Each NOTIFY of a transfer's progress goes to the call's session
// and is accepted, with or without a session. Keeps no state; owned by the SIP user agent and
// run where the usage manager is processed (the GUI thread).
class ReferUac : public sip::ClientSubscriptionHandler {
public:
    ReferUac() = default;

    // Accepted; the session is not told.
    void onUpdatePending(sip::ClientSubscriptionHandle handle, const sip::SipMessage& notify,
                         bool outOfOrder) override;
    void onUpdateActive(sip::ClientSubscriptionHandle handle, const sip::SipMessage& notify,
                        bool outOfOrder) override;
    // Neither accepted nor refused here: the stack gives its default answer (200).
    void onUpdateExtension(sip::ClientSubscriptionHandle handle, const sip::SipMessage& notify,
                           bool outOfOrder) override;
    void onTerminated(sip::ClientSubscriptionHandle handle,
                      const sip::SipMessage* message) override;
    void onNewSubscription(sip::ClientSubscriptionHandle handle,
                           const sip::SipMessage& notify) override;
};

}  // namespace mdl
