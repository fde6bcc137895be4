#pragma once

#include <memory>

#include "sipstack/dum/invitesession.h"

namespace sip {

// The caller's side of one dialog of an INVITE this agent sent: one per fork that answered
// with a To tag (RFC 3261 13.2.2.4). It reports the fork's 1xx and early media, acknowledges
// its 2xx and completes the offer/answer exchange the INVITE started. The OutgoingInvite of the
// dialog set makes it and hands it the fork's responses. Owned by the dialog set; used on the
// usage manager's thread.
class ClientInviteSession : public InviteSession {
public:
    // `invite` is the INVITE as sent; its SDP, if any, is this agent's offer.
    ClientInviteSession(DialogUsageManager& dum, DialogSet& dialogSet, Dialog& dialog,
                        InviteSessionHandler& handler, const SipMessage& invite);
    ~ClientInviteSession() override;

    ClientInviteSessionHandle getHandle();
    // What the body of `response` is for this session's exchange.
    OfferAnswerType offerAnswerTypeOf(const SipMessage& response) const;

    using InviteSession::end;
    // While early: cancels the INVITE, which ends every fork (RFC 3261 9.1); the end is
    // reported once the INVITE has its final response. Afterwards as InviteSession::end.
    void end(EndReason reason) override;

    // From the OutgoingInvite: a 1xx of this fork.
    void onProvisional(const SipMessage& response);
    // The 2xx of this fork, or a retransmission of it.
    void onSuccess(const SipMessage& response);
    // The 2xx of a fork that answered after another: acknowledged, reported, then ended.
    void onLateSuccess(const SipMessage& response);
    // The INVITE ended without this fork answering; `response` (null after a time-out of the
    // CANCEL) is reported through onFailure when `reportFailure`.
    void onInviteFailed(const SipMessage* response, TerminatedReason reason, bool reportFailure);
    // Another fork answered first; this early dialog goes.
    void onForkDestroyed();
    // The session goes without a word: it only stood for a response that ends nothing (a 3xx
    // the stack follows).
    void discard();

protected:
    bool isCaller() const override { return true; }

private:
    // The SDP of a 2xx (null when it has none or it is malformed).
    static std::unique_ptr<SdpContents> answerSdpOf(const SipMessage& response);
    void completeOwnOffer(const SipMessage& response, std::unique_ptr<SdpContents> answer);

    // The first SDP in a 1xx for this agent's offer (RFC 3261 13.2.1: a preview of the answer).
    std::unique_ptr<SdpContents> mEarlySdp;
};

}  // namespace sip
