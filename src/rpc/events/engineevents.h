#pragma once

#include <cstdint>
#include <memory>

#include "rpc/idl/EngineEvents.h"

namespace api {

class AsyncEventQueue;

// The client's EngineEvents service as the engine handler calls it: each call returns at once
// and is written later by the channel's queue. Owned by its EventRelay, which outlives the
// queue's worker; called from any thread.
class EngineEvents : public varno::remoting::EngineEventsClient {
public:
    EngineEvents(std::shared_ptr<apache::thrift::protocol::TProtocol> protocol,
                 AsyncEventQueue& queue, std::uint32_t id);

    void onSigningIn() override;
    void onSigningInFailed(varno::remoting::SigningInFailure reason) override;
    void onSignedIn() override;
    void onSigningOut(varno::remoting::SignoutReason reason) override;
    void onSignedOut(varno::remoting::SignoutReason reason) override;

private:
    AsyncEventQueue& queue_;
    std::uint32_t id_;
};

}  // namespace api
