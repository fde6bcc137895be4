#pragma once

#include "sipstack/transaction/transaction.h"

namespace sip {

// The non-INVITE client transaction of RFC 3261 17.1.2 on a reliable transport: Trying (timer F)
// -> Proceeding on 1xx -> Completed on a final response (timer K is zero) -> Terminated. Timer F
// or a transport failure ends it with a 408 or 503 made here. Owned by the TransactionController.
class ClientNonInviteTransaction : public Transaction {
public:
    // Completed lasts no time: timer K is zero on reliable transports.
    enum class State { Trying, Proceeding, Terminated };

    ClientNonInviteTransaction(Context& context, std::string id, SendTarget target,
                               std::unique_ptr<SipMessage> request);
    ~ClientNonInviteTransaction() override;

    State state() const { return mState; }
    const char* stateName() const override;

    void start();
    void onReceived(std::unique_ptr<SipMessage> response, FlowKey flow) override;
    void onTimer(TransactionTimer timer) override;
    void onTransportFailure(const std::string& reason) override;

private:
    void failLocally(int code, const std::string& reason = {});

    std::shared_ptr<const SipMessage> mRequest;
    State mState = State::Trying;
};

}  // namespace sip
