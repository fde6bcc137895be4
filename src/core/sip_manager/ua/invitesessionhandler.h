#pragma once

#include "sipstack/dum/invitesessionhandler.h"

namespace sip {
class DialogUsageManager;
}

namespace mdl {

class Session;
class SessionFactory;

// The dialog usage manager's handler of everything that happens on INVITE dialogs: each
// callback finds the call's session through the dialog set and hands the event to it. For an
// incoming INVITE it is where the call begins: it makes the session and either announces it or
// hands it to the call it replaces or joins. A callback whose session is gone is logged and
// dropped, or answered where the peer waits for an answer.
//
// Owned by the SIP user agent; runs where the usage manager is processed (the GUI thread).
class InviteSessionHandler : public sip::InviteSessionHandler {
public:
    InviteSessionHandler(SessionFactory& factory, sip::DialogUsageManager* dum);

    void onNewSession(sip::ServerInviteSessionHandle handle, OfferAnswerType type,
                      const sip::SipMessage& invite) override;
    void onNewSession(sip::ClientInviteSessionHandle handle, OfferAnswerType type,
                      const sip::SipMessage& response) override;
    void onFailure(sip::ClientInviteSessionHandle handle, const sip::SipMessage& response) override;
    void onEarlyMedia(sip::ClientInviteSessionHandle handle, const sip::SipMessage& response,
                      const sip::SdpContents& sdp) override;
    void onProvisional(sip::ClientInviteSessionHandle handle,
                       const sip::SipMessage& response) override;
    void onConnected(sip::InviteSessionHandle handle, const sip::SipMessage& ack) override;
    void onConnected(sip::ClientInviteSessionHandle handle,
                     const sip::SipMessage& response) override;
    void onStaleCallTimeout(sip::ClientInviteSessionHandle handle) override;
    void onTerminated(sip::InviteSessionHandle handle, TerminatedReason reason,
                      const sip::SipMessage* message) override;
    void onRedirected(sip::ClientInviteSessionHandle handle,
                      const sip::SipMessage& response) override;
    void onReadyToSend(sip::InviteSessionHandle handle, sip::SipMessage& message) override;
    void onAnswer(sip::InviteSessionHandle handle, const sip::SipMessage& message,
                  const sip::SdpContents& sdp) override;
    void onOffer(sip::InviteSessionHandle handle, const sip::SipMessage& message,
                 const sip::SdpContents& sdp) override;
    void onRemoteSdpChanged(sip::InviteSessionHandle handle, const sip::SipMessage& message,
                            const sip::SdpContents& sdp) override;
    void onOfferRequired(sip::InviteSessionHandle handle, const sip::SipMessage& message) override;
    void onOfferRejected(sip::InviteSessionHandle handle, const sip::SipMessage* response) override;
    void onInfo(sip::InviteSessionHandle handle, const sip::SipMessage& info) override;
    void onInfoSuccess(sip::InviteSessionHandle handle, const sip::SipMessage& response) override;
    void onInfoFailure(sip::InviteSessionHandle handle, const sip::SipMessage& message) override;
    void onRefer(sip::InviteSessionHandle handle, sip::ServerSubscriptionHandle subscription,
                 const sip::SipMessage& refer) override;
    void onReferRejected(sip::InviteSessionHandle handle, const sip::SipMessage& response) override;
    void onReferAccepted(sip::InviteSessionHandle handle,
                         sip::ClientSubscriptionHandle subscription,
                         const sip::SipMessage& response) override;
    // Only logged: the stack ends the call with BYE (RFC 4028 10) and reports onTerminated,
    // which reaches the session.
    void onSessionExpired(sip::InviteSessionHandle handle) override;
    // Only logged: the call stays; the account registers again over a new flow.
    void onFlowTerminated(sip::InviteSessionHandle handle) override;
    // Only logged: a transfer without progress reports is not taken up, so the stack declines
    // it (603).
    void onReferNoSub(sip::InviteSessionHandle handle, const sip::SipMessage& refer) override;
    void onForkDestroyed(sip::ClientInviteSessionHandle handle) override;

private:
    // An incoming INVITE with Replaces or Join: the call it names gets the new session.
    void ReplaceOrJoin(sip::ServerInviteSessionHandle handle, const sip::SipMessage& invite,
                       bool join);

    SessionFactory& factory_;
    sip::DialogUsageManager* dum_;
};

}  // namespace mdl
