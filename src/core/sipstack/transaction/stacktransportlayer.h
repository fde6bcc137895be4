#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sipstack/dns/tuple.h"
#include "sipstack/transaction/itransactionlayer.h"
#include "sipstack/transaction/itransportlayer.h"
#include "sipstack/transport/postable.h"

namespace sip {

class ITransactionUser;
class SipStack;
class TransactionController;

// Joins the SipStack's transports to the transaction layer: it is the ITransportLayer of a
// TransactionController it owns (sending each message over the stack, pinned to a flow or
// resolved per RFC 3263), the stack's message sink and connection-termination listener (handing
// every framed message and closed flow to the controller), and the ITransactionLayer the usage
// manager's PostingTransactionLayer reaches on the stack thread (and the usage manager itself
// calls directly for what it answers on the stack thread, such as an early 180).
// Built on the owner's thread before the stack thread runs, held by shared pointer (the posting
// layer keeps a weak one); attach() and all later calls happen on the stack thread, except that
// attach() may also be called before the stack thread starts.
class StackTransportLayer : public ITransportLayer,
                            public ITransactionLayer,
                            public Postable,
                            public std::enable_shared_from_this<StackTransportLayer> {
public:
    explicit StackTransportLayer(SipStack& stack);
    ~StackTransportLayer() override;
    StackTransportLayer(const StackTransportLayer&) = delete;
    StackTransportLayer& operator=(const StackTransportLayer&) = delete;

    // Makes the transaction controller for `user` on the stack's loop and starts taking the
    // stack's messages. `user` must outlive this object or detach() must be called first.
    void attach(ITransactionUser& user);
    // Stops handing messages on; the controller and its transactions go.
    void detach();

    // ITransactionLayer: the usage manager's requests and responses, on the stack thread.
    void sendRequest(std::unique_ptr<SipMessage> request, const SendTarget& target) override;
    void sendResponse(std::unique_ptr<SipMessage> response) override;

    // ITransportLayer: what the controller sends.
    void send(std::shared_ptr<const SipMessage> message, const SendTarget& target,
              const std::string& transactionId) override;

    // Postable: what the stack delivers, on the stack thread.
    void post(std::unique_ptr<Message> message) override;

private:
    void sendFailed(const std::string& transactionId, const std::string& error);
    void rememberFlow(const Tuple& flow);

    SipStack& mStack;
    std::unique_ptr<TransactionController> mController;
    // The open flows by key, so that a message pinned to a flow finds its transport.
    std::mutex mFlowsMutex;
    std::map<FlowKey, Tuple> mFlows;
};

}  // namespace sip
