#pragma once

#include <memory>

#include "sipstack/transport/sendtarget.h"

namespace sip {

class SipMessage;

// What the usage manager asks of the transaction layer: send a request (a client transaction is
// made for it, except for ACK) or a response (through the server transaction its request made).
// TransactionController implements it on the stack thread; the usage manager, on another thread,
// is given a PostingTransactionLayer that posts each call to the stack thread, and the stack
// thread's own layer for what it answers there. Any thread may call an implementation that says
// so; TransactionController itself is called on its own thread only.
class ITransactionLayer {
public:
    virtual ~ITransactionLayer() = default;

    // The request must carry Via (transport and, optionally, a branch: one is made when it is
    // empty), Call-ID, CSeq, From, To and Max-Forwards. A CANCEL carries its INVITE's branch.
    virtual void sendRequest(std::unique_ptr<SipMessage> request, const SendTarget& target) = 0;
    virtual void sendResponse(std::unique_ptr<SipMessage> response) = 0;
};

}  // namespace sip
