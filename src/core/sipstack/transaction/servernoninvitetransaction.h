#pragma once

#include "sipstack/transaction/transaction.h"

namespace sip {

// The non-INVITE server transaction of RFC 3261 17.2.2 on a reliable transport: Trying
// (retransmissions absorbed) -> Proceeding on a provisional from the transaction user (the last
// provisional resent for a retransmission) -> Completed on a final response, which lasts no time
// (timer J is zero) -> Terminated. Owned by the TransactionController.
class ServerNonInviteTransaction : public Transaction {
public:
    enum class State { Trying, Proceeding, Terminated };

    ServerNonInviteTransaction(Context& context, std::string id, SendTarget target);
    ~ServerNonInviteTransaction() override;

    State state() const { return mState; }
    const char* stateName() const override;

    void onReceived(std::unique_ptr<SipMessage> request, FlowKey flow) override;
    void onSendResponse(std::unique_ptr<SipMessage> response) override;
    void onTimer(TransactionTimer timer) override;
    void onTransportFailure(const std::string& reason) override;

private:
    std::shared_ptr<const SipMessage> mLastProvisional;
    State mState = State::Trying;
};

}  // namespace sip
