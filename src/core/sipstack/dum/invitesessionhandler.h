#pragma once

#include "sipstack/dum/handle.h"
#include "sipstack/dum/invitesessiontypes.h"

namespace sip {

class SdpContents;
class SipMessage;

// The application's handler for everything that happens on INVITE dialogs, set with
// DialogUsageManager::setInviteSessionHandler. Each callback runs on the usage manager's thread
// inside process(); the handle it gets is valid for the callback and may be kept. A callback may
// call the session's operations (provideAnswer from onOffer, end from anywhere); what the
// session then sends goes out before the callback's own message is done with.
class InviteSessionHandler {
public:
    using OfferAnswerType = sip::OfferAnswerType;
    using TerminatedReason = sip::TerminatedReason;

    virtual ~InviteSessionHandler() = default;

    // A 1xx with a To tag or a 2xx opened a dialog of an INVITE this agent sent (one per fork,
    // RFC 3261 13.2.2.4). `type` says what its body is.
    virtual void onNewSession(ClientInviteSessionHandle handle, OfferAnswerType type,
                              const SipMessage& response) = 0;
    // An INVITE arrived; onOffer or onOfferRequired follows. Answer with the session's
    // provisional, accept or reject (an INVITE left unanswered times out at the caller).
    virtual void onNewSession(ServerInviteSessionHandle handle, OfferAnswerType type,
                              const SipMessage& invite) = 0;
    // The INVITE this agent sent got a final failure (after challenges were answered);
    // onTerminated follows.
    virtual void onFailure(ClientInviteSessionHandle handle, const SipMessage& response) = 0;
    // A 1xx of an early dialog, after its onNewSession.
    virtual void onProvisional(ClientInviteSessionHandle handle, const SipMessage& response) = 0;
    // A 1xx carried SDP for the offer of this agent's INVITE: a preview of the answer that early
    // media may use; the 2xx brings the answer itself (RFC 3261 13.2.1).
    virtual void onEarlyMedia(ClientInviteSessionHandle handle, const SipMessage& response,
                              const SdpContents& sdp) = 0;
    // A 2xx answered this agent's INVITE and was acknowledged.
    virtual void onConnected(ClientInviteSessionHandle handle, const SipMessage& response) = 0;
    // The ACK for this agent's 2xx arrived: the incoming call is up.
    virtual void onConnected(InviteSessionHandle handle, const SipMessage& ack) = 0;
    // This agent's INVITE went the profile's stale-call time without a final response; the stack
    // cancels it after the callback (which may end the call itself).
    virtual void onStaleCallTimeout(ClientInviteSessionHandle handle) = 0;
    // The session is over; `message` is what ended it, null when it ended here or by a timer.
    // The handle stays valid until the callback returns.
    virtual void onTerminated(InviteSessionHandle handle, TerminatedReason reason,
                              const SipMessage* message) = 0;
    // A 3xx answered this agent's INVITE; onFailure and onTerminated follow.
    virtual void onRedirected(ClientInviteSessionHandle handle, const SipMessage& response) = 0;
    // Every request and response the session is about to send, so that headers can be added.
    virtual void onReadyToSend(InviteSessionHandle handle, SipMessage& message) = 0;
    // The peer answered this agent's offer (2xx, or the ACK of a 2xx that carried the offer).
    virtual void onAnswer(InviteSessionHandle handle, const SipMessage& message,
                          const SdpContents& sdp) = 0;
    // The peer made an offer; answer with provideAnswer or refuse it with reject.
    virtual void onOffer(InviteSessionHandle handle, const SipMessage& message,
                         const SdpContents& sdp) = 0;
    // The peer asks for an offer (an INVITE or re-INVITE without SDP); give one with provideOffer.
    virtual void onOfferRequired(InviteSessionHandle handle, const SipMessage& message) = 0;
    // The peer refused this agent's offer of a re-INVITE (488 and the like); the session stays
    // as it was. `response` is null when no response was received.
    virtual void onOfferRejected(InviteSessionHandle handle, const SipMessage* response) = 0;
    // The peer sent INFO (RFC 6086); answer it with the session's acceptNIT or rejectNIT (it is
    // answered 500 if the callback leaves it open).
    virtual void onInfo(InviteSessionHandle handle, const SipMessage& info) = 0;
    // This agent's INFO got a 2xx.
    virtual void onInfoSuccess(InviteSessionHandle handle, const SipMessage& response) = 0;
    // This agent's INFO failed; `message` is the failure response.
    virtual void onInfoFailure(InviteSessionHandle handle, const SipMessage& message) = 0;
    // The peer's SDP changed where no offer of the application was involved (the answer to a
    // session refresh differs from the one agreed before).
    virtual void onRemoteSdpChanged(InviteSessionHandle handle, const SipMessage& message,
                                    const SdpContents& sdp) = 0;
    // The peer did not refresh the session in time (RFC 4028 10); the session then ends with
    // BYE unless the callback ended it itself.
    virtual void onSessionExpired(InviteSessionHandle handle) = 0;
    // The connection the session's requests go over closed (an RFC 5626 flow was lost). The
    // session stays; whether to end it or to refresh it once a new flow is up is the
    // application's choice.
    virtual void onFlowTerminated(InviteSessionHandle handle) = 0;
    // The peer sent REFER (RFC 3515); `subscription` is the implicit "refer" subscription it
    // made. Accept it (202) or refuse it with the subscription's accept or reject and send; once
    // accepted, the stack sends the NOTIFY "100 Trying" and the application reports the outcome
    // with the subscription's update and end (message/sipfrag bodies). A REFER left unanswered
    // is declined (603). Referred-By is optional (RFC 3892) and may be missing.
    virtual void onRefer(InviteSessionHandle, ServerSubscriptionHandle, const SipMessage&) {}
    // The peer sent REFER with "Refer-Sub: false" (RFC 4488): it asks for no implicit
    // subscription, so no NOTIFY reports what becomes of it. Answer it with the session's
    // acceptReferNoSub or rejectReferNoSub; one left unanswered is declined (603).
    virtual void onReferNoSub(InviteSessionHandle, const SipMessage&) {}
    // The peer accepted this agent's REFER (2xx). `subscription` is its implicit subscription
    // when the first NOTIFY came before the 2xx, otherwise invalid: the subscription is then
    // announced to the "refer" ClientSubscriptionHandler's onNewSubscription.
    virtual void onReferAccepted(InviteSessionHandle, ClientSubscriptionHandle, const SipMessage&) {
    }
    // The peer refused this agent's REFER, or it got no answer (408). It is not sent again.
    virtual void onReferRejected(InviteSessionHandle, const SipMessage&) {}
    // An early dialog of another fork went when one fork answered; the session is gone once the
    // callback returns. Nothing is reported by default.
    virtual void onForkDestroyed(ClientInviteSessionHandle) {}
};

}  // namespace sip
