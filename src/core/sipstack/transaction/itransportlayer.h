#pragma once

#include <memory>
#include <string>

#include "sipstack/transport/sendtarget.h"

namespace sip {

class SipMessage;

// What the transaction layer asks of the transports (TCP and TLS; reliable only). The stack
// implements it on its own thread; tests give an in-process loopback.
//
// The other half of the seam is TransactionController's input side: the transports call
// TransactionController::receive for every message read from a connection (with the key of that
// connection), onSent with the connection a message went out over, onTransportFailure when a
// message given to send() could not be sent, and
// onConnectionTerminated when a connection closes. All calls, both ways, happen on the thread
// whose event loop the controller was created on (the stack thread).
class ITransportLayer {
public:
    virtual ~ITransportLayer() = default;

    // Sends `message` to `target`. For a request the transport completes the top Via (its
    // transport, TCP or TLS, and sent-by) and every Contact whose host is empty with the local
    // address of the connection it uses, in what it writes: the layers above do not know that
    // address, and `message` itself stays as it is. The transport may keep `message` until it is
    // written, so the sender (a transaction keeping it for a retransmission) shares it instead
    // of copying it, and never changes it afterwards. When sending
    // fails (no route, DNS failure, connection refused or closed before the message was written),
    // it calls TransactionController::onTransportFailure(transactionId, reason)
    // later, never inside this
    // call.
    virtual void send(std::shared_ptr<const SipMessage> message, const SendTarget& target,
                      const std::string& transactionId) = 0;
};

}  // namespace sip
