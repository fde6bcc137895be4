#pragma once

#include "sipstack/transaction/transaction.h"

namespace sip {

// The INVITE server transaction of RFC 3261 17.2.1 with RFC 6026, on a reliable transport:
// Proceeding (100 Trying after 200 ms unless the transaction user answered first; a
// retransmitted INVITE gets the last provisional again) -> Accepted on a 2xx (timer L; INVITE
// retransmissions absorbed, ACKs passed up) or Completed on 300-699 (timer H; the final
// response resent for a retransmitted INVITE) -> Confirmed on ACK (timer I is zero) ->
// Terminated. Owned by the TransactionController.
class ServerInviteTransaction : public Transaction {
public:
    enum class State { Proceeding, Accepted, Completed, Terminated };

    ServerInviteTransaction(Context& context, std::string id, SendTarget target,
                            const SipMessage& invite);
    ~ServerInviteTransaction() override;

    State state() const { return mState; }
    const char* stateName() const override;

    // Starts the 100 Trying timer; the controller then hands the INVITE to the transaction user.
    void start();
    void onReceived(std::unique_ptr<SipMessage> request, FlowKey flow) override;
    void onSendResponse(std::unique_ptr<SipMessage> response) override;
    void onTimer(TransactionTimer timer) override;
    // A CANCEL's end of the INVITE (RFC 3261 9.2) where the user need not be asked: while still
    // Proceeding after a provisional response that opened a dialog, the 487 goes in that dialog
    // (its To tag and the headers this agent put on it) and the transaction is Completed. False,
    // and nothing sent, otherwise.
    bool answerCancel();
    void onTransportFailure(const std::string& reason) override;

private:
    void onRetransmission();
    void onAck(std::unique_ptr<SipMessage> ack, FlowKey flow);

    std::shared_ptr<const SipMessage> mTrying;
    std::shared_ptr<const SipMessage> mLastResponse;
    State mState = State::Proceeding;
};

}  // namespace sip
