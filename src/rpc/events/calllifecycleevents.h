#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rpc/idl/CallLifecycleEvents.h"

namespace api {

class AsyncEventQueue;

// The client's CallLifecycleEvents service as the call service handler calls it: each call
// returns at once and is written later by the channel's queue. Owned by its EventRelay; called
// from any thread.
class CallLifecycleEvents : public varno::remoting::CallLifecycleEventsClient {
public:
    CallLifecycleEvents(std::shared_ptr<apache::thrift::protocol::TProtocol> protocol,
                        AsyncEventQueue& queue, std::uint32_t id);

    void onCallCreated(const std::string& callId) override;
    void onCallTerminated(const std::string& callId) override;

private:
    AsyncEventQueue& queue_;
    std::uint32_t id_;
};

}  // namespace api
