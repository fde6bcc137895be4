#pragma once

#include <memory>

#include "sipstack/transport/flowkey.h"

namespace sip {

class SipMessage;

// What the transaction layer delivers to the layer above it (the usage manager): the requests
// that start server transactions, ACKs for 2xx (which belong to no transaction, RFC 3261 17.1.1.3),
// the responses of client transactions (including the 408 and 503 the layer makes itself on
// timeout and transport failure, with flow 0), and the end of connections. Called on the
// transaction layer's thread; an implementation on another thread queues what it gets.
class ITransactionUser {
public:
    virtual ~ITransactionUser() = default;

    virtual void onReceivedRequest(std::unique_ptr<SipMessage> request, FlowKey flow) = 0;
    virtual void onReceivedResponse(std::unique_ptr<SipMessage> response, FlowKey flow) = 0;
    // A CANCEL whose INVITE this layer has answered 487 itself (it had rung and had no final
    // response): the user ends the call without answering the INVITE again. A final response it
    // sends for that INVITE afterwards is dropped.
    virtual void onCancelled(std::unique_ptr<SipMessage> cancel, FlowKey flow) = 0;
    virtual void onConnectionTerminated(FlowKey flow) = 0;
};

}  // namespace sip
