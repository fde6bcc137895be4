#pragma once

#include "sipstack/transaction/transaction.h"

namespace sip {

// The INVITE client transaction of RFC 3261 17.1.1 with RFC 6026's Accepted state, on a
// reliable transport: Calling (timer B) -> Proceeding on 1xx -> Accepted on 2xx (timer M; later
// 2xx from other forks reach the transaction user) or Completed on 300-699 (ACK sent, timer D is
// zero) -> Terminated. Owned by the TransactionController.
class ClientInviteTransaction : public Transaction {
public:
    // Completed lasts no time: timer D is zero on reliable transports.
    enum class State { Calling, Proceeding, Accepted, Terminated };

    ClientInviteTransaction(Context& context, std::string id, SendTarget target,
                            std::unique_ptr<SipMessage> invite);
    ~ClientInviteTransaction() override;

    State state() const { return mState; }
    const char* stateName() const override;

    void start();
    void onReceived(std::unique_ptr<SipMessage> response, FlowKey flow) override;
    void onTimer(TransactionTimer timer) override;
    void onTransportFailure(const std::string& reason) override;

private:
    void onFinalFailure(std::unique_ptr<SipMessage> response, FlowKey flow);
    // The ACK for a 300-699 response (RFC 3261 17.1.1.3).
    std::unique_ptr<SipMessage> makeAck(const SipMessage& response) const;
    void failLocally(int code, const std::string& reason = {});

    std::shared_ptr<const SipMessage> mInvite;
    State mState = State::Calling;
};

}  // namespace sip
