#pragma once

#include <cstdint>
#include <functional>

namespace api {

class AsyncEventQueue;

// Queues one event of a relay: `write` (the generated client's one-way call) runs later on the
// queue's worker, timed and logged under `name` (the relay operation's qualified name) and the
// connection id. A write the client did not take within the send time-out gives the channel
// up: the rest of a frame can never follow it.
void RelayEvent(AsyncEventQueue& queue, std::uint32_t id, const char* name,
                std::function<void()> write);

}  // namespace api
