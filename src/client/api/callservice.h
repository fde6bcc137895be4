#pragma once

#include <memory>

#include "rpc/idl/CallService.h"
#include "rpc/idl/CallStateEvents.h"

namespace varno {

class VarnoClient;

// The engine's CallService as a client connection carries it: each operation is a blocking
// request on that connection (one at a time; the caller serialises threads). Owned by its
// VarnoClient and deleted when that disconnects.
class CallService : public varno::remoting::CallServiceClient {
public:
    CallService(std::shared_ptr<apache::thrift::protocol::TProtocol> protocol, VarnoClient* owner);

    // Opens the client's event channel when not yet open, then delivers every call-state event
    // to `handler` (owned from now on) on the event thread. Throws std::runtime_error "Not
    // connected to server" when the connection is closed.
    void setCallStateEventsHandler(std::unique_ptr<varno::remoting::CallStateEventsIf> handler);

private:
    VarnoClient* owner_;
};

}  // namespace varno
