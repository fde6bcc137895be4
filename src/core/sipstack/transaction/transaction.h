#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "sipstack/transport/sendtarget.h"

namespace sip {

class ITransactionUser;
class SipMessage;

// The timers of RFC 3261 17 (with RFC 6026) that run on reliable transports; A, E, G retransmit
// and D, I, J, K wait for stray retransmissions, both of which only unreliable transports need.
// Trying is the 200 ms after which a server INVITE transaction sends 100 itself (17.2.1).
enum class TransactionTimer { B, F, H, L, M, Trying };

// One SIP transaction (RFC 3261 17): its state machine and timers. Subclasses are the four
// kinds. Owned by the TransactionController, on whose thread every call happens; a transaction
// never deletes itself but marks itself terminated, and the controller then removes it.
class Transaction {
public:
    // What a transaction needs from its controller.
    class Context {
    public:
        virtual ~Context() = default;
        virtual void send(std::shared_ptr<const SipMessage> message, const SendTarget& target,
                          const std::string& transactionId) = 0;
        virtual ITransactionUser& transactionUser() = 0;
        virtual std::uint64_t startTimer(const std::string& transactionId,
                                         TransactionTimer timer) = 0;
        virtual void stopTimer(std::uint64_t timerId) = 0;
    };

    Transaction(Context& context, std::string id, SendTarget target);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    virtual ~Transaction();

    const std::string& id() const { return mId; }
    const SendTarget& target() const { return mTarget; }
    // The connection the transport chose for a target that named none: later messages of the
    // transaction use it, and its loss fails the transaction.
    void pinToFlow(FlowKey flow) { mTarget.flow = flow; }
    bool isTerminated() const { return mTerminated; }
    virtual const char* stateName() const = 0;

    // A message the controller matched to this transaction, with the connection it came over: a
    // response for client transactions, a retransmitted request or ACK for server ones.
    virtual void onReceived(std::unique_ptr<SipMessage> message, FlowKey flow) = 0;
    // A response the transaction user sends (server transactions only).
    virtual void onSendResponse(std::unique_ptr<SipMessage> response);
    virtual void onTimer(TransactionTimer timer) = 0;
    // The message could not be sent, or its connection closed; `reason` says why (a refused
    // certificate, say).
    virtual void onTransportFailure(const std::string& reason) = 0;

    // How long each timer runs.
    static std::chrono::milliseconds duration(TransactionTimer timer);
    // The warn-agent of the Warning on the answers this agent makes itself: a pseudonym, since
    // such a response never left this agent.
    static constexpr const char* kLocalWarningAgent = "local";

protected:
    Context& context() { return mContext; }
    void send(std::shared_ptr<const SipMessage> message) {
        mContext.send(std::move(message), mTarget, mId);
    }
    void startTimer(TransactionTimer timer);
    void stopTimer(TransactionTimer timer);
    void terminate();
    // A final response this agent makes for its own request when no server answered; a
    // `reason` goes into a Warning (RFC 3261 20.43, code 399) for the user to see.
    static std::unique_ptr<SipMessage> localResponse(const SipMessage& request, int code,
                                                     const std::string& reason);

private:
    Context& mContext;
    std::string mId;
    SendTarget mTarget;
    std::map<TransactionTimer, std::uint64_t> mTimers;
    bool mTerminated = false;
};

}  // namespace sip
