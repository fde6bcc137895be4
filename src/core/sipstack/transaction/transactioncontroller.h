#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "sipstack/transaction/itransactionlayer.h"
#include "sipstack/transaction/transaction.h"
#include "sipstack/transport/flowkey.h"

namespace orlisk {
class IEventLoop;
}

namespace sip {

class ITransactionUser;
class ITransportLayer;
class SipMessage;

// The transaction layer (RFC 3261 17, RFC 6026) for reliable transports: matches every message
// to its client or server transaction, makes new server transactions for requests, answers
// CANCEL itself (200 when its INVITE is pending, 481 otherwise; RFC 3261 9.2) and runs the
// transactions' timers on the event loop current at construction (the stack thread's loop; a
// virtual-time loop in tests).
//
// The seam to the rest of the stack:
// - down: ITransportLayer::send for each message a transaction sends;
// - up: ITransactionUser for requests, responses and closed connections;
// - from the transports: receive(), onTransportFailure(), onConnectionTerminated();
// - from the transaction user: ITransactionLayer::sendRequest/sendResponse.
// Owned by the stack; every call happens on the loop's thread.
class TransactionController : public ITransactionLayer, private Transaction::Context {
public:
    // Beyond `maxTransactions` new requests are answered 503 without a transaction.
    TransactionController(ITransportLayer& transport, ITransactionUser& user,
                          std::size_t maxTransactions = 10000);
    TransactionController(const TransactionController&) = delete;
    TransactionController& operator=(const TransactionController&) = delete;
    ~TransactionController() override;

    void sendRequest(std::unique_ptr<SipMessage> request, const SendTarget& target) override;
    void sendResponse(std::unique_ptr<SipMessage> response) override;

    // A message read from the connection `flow`. Malformed requests are answered 400 over it;
    // malformed responses are dropped.
    void receive(std::unique_ptr<SipMessage> message, FlowKey flow);
    // `reason` says why the message could not be sent; client transactions pass it on.
    void onTransportFailure(const std::string& transactionId, const std::string& reason);
    // A message of the transaction went out over `flow` (the transport chose it).
    void onSent(const std::string& transactionId, FlowKey flow);
    // Transactions over the closed connection fail (client: 503); the user is told afterwards.
    void onConnectionTerminated(FlowKey flow);

    std::size_t size() const { return mTransactions.size(); }
    // The state of a transaction by id, or null when there is none (tests and diagnostics).
    const char* stateName(const std::string& transactionId) const;
    // Transaction ids: the top Via's branch with the CSeq method for client transactions
    // (17.1.3); with sent-by as well for server ones, ACK counting as INVITE (17.2.3), or the
    // RFC 2543 fields when the branch lacks the magic cookie.
    static std::string clientId(const SipMessage& message);
    static std::string serverId(const SipMessage& message);

private:
    // The server id `message` would have if its method were `method`.
    static std::string serverIdAs(const SipMessage& message, const std::string& method);
    void send(std::shared_ptr<const SipMessage> message, const SendTarget& target,
              const std::string& transactionId) override;
    ITransactionUser& transactionUser() override { return mUser; }
    std::uint64_t startTimer(const std::string& transactionId, TransactionTimer timer) override;
    void stopTimer(std::uint64_t timerId) override;

    Transaction::Context& asContext() { return *this; }
    void receiveRequest(std::unique_ptr<SipMessage> request, FlowKey flow);
    void receiveResponse(std::unique_ptr<SipMessage> response, FlowKey flow);
    void receiveCancel(std::unique_ptr<SipMessage> cancel, FlowKey flow);
    void startServerTransaction(std::unique_ptr<SipMessage> request, FlowKey flow);
    void answerStatelessly(const SipMessage& request, FlowKey flow, int code);
    // Runs `event` on the transaction, if it exists, and removes it when it terminated.
    void dispatch(const std::string& id, const std::function<void(Transaction&)>& event);

    ITransportLayer& mTransport;
    ITransactionUser& mUser;
    orlisk::IEventLoop& mLoop;
    std::size_t mMaxTransactions;
    std::map<std::string, std::unique_ptr<Transaction>> mTransactions;
};

}  // namespace sip
