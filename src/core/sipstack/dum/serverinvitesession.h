#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "sipstack/dum/invitesession.h"
#include "sipstack/message/sipmessage.h"

namespace sip {

class MasterProfile;

// The callee's side of an INVITE this agent received: 1xx (with early media), the 2xx with the
// answer or with this agent's offer, rejection, and the CANCEL of the caller (RFC 3261 9.2, 13.3).
// Made by the dialog set for each new INVITE; owned by it; used on the usage manager's thread.
class ServerInviteSession : public InviteSession {
public:
    ServerInviteSession(DialogUsageManager& dum, DialogSet& dialogSet, Dialog& dialog,
                        InviteSessionHandler& handler, const SipMessage& invite);
    ~ServerInviteSession() override;

    ServerInviteSessionHandle getHandle();
    const SipMessage& getInvite() const { return *mInvite; }

    // The final response this agent gives `invite` before any usage sees it: 400 for a
    // malformed offer, 422 for a session interval below kMinSessionInterval (RFC 4028 8.1) when
    // `master` supports session timers; 0 when it may go on. Any thread.
    static int refusal(const SipMessage& invite, const MasterProfile& master);
    // A provisional response sent for the INVITE before this session existed (an early 180):
    // repeated like one sent here, and not sent again by the first provisional() of its code.
    // Before start().
    void adoptProvisional(const SipMessage& provisional);
    // Whether the caller was sent a provisional response on the queuing thread.
    bool rangEarly() const { return mRangEarly; }
    // Tells the handler of the new session, then of the INVITE's offer (onOffer) or that one is
    // asked for (onOfferRequired). Called once by the dialog set.
    void start();
    // Sends a provisional response (101-199). With `earlyMedia`, the answer given so far goes
    // with it, so the caller may play early media (RFC 3960). The latest one is sent again every
    // minute until the final response, so proxies keep the call (RFC 3261 13.3.1.1).
    void provisional(int statusCode = 180, bool earlyMedia = false);
    // Sends the 2xx: with the answer to the INVITE's offer, or with this agent's offer when the
    // INVITE had none (the answer then comes in the ACK).
    void accept(int statusCode = 200);
    // Before the 2xx: a final failure (300-699) to the INVITE, which ends the session. After
    // it: refuses a re-INVITE, as InviteSession::reject.
    void reject(int statusCode, const std::optional<WarningCategory>& warning = {}) override;
    using InviteSession::end;
    // Before the 2xx: rejects the INVITE with 480; afterwards as InviteSession::end.
    void end(EndReason reason) override;

    // Whether `cancel` cancels this session's INVITE (same Call-ID, From tag and branch).
    bool matchesCancel(const SipMessage& cancel) const;
    // The caller cancelled; the transaction layer has answered the CANCEL.
    void dispatchCancel(const SipMessage& cancel);

protected:
    bool isCaller() const override { return false; }
    void onAck(const SipMessage& ack) override;
    void onPeerEndedEarly() override;

private:
    // A response to the INVITE that opens or confirms the dialog (RFC 3261 12.1.1).
    std::unique_ptr<SipMessage> makeDialogResponse(int statusCode) const;
    void onAckOfOk(const SipMessage& ack);
    void repeatProvisional();

    // Shared with the usage manager's queue when it delivered it: read only.
    std::shared_ptr<const SipMessage> mInvite;
    std::shared_ptr<const SipMessage> mLastProvisional;
    std::uint64_t mProvisionalTimer = 0;
    bool mRangEarly = false;
    // The adopted provisional is the last one sent, and its code has not been asked for yet.
    bool mAdoptedPending = false;
};

}  // namespace sip
