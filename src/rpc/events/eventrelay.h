#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "rpc/events/asynceventqueue.h"

namespace apache::thrift::protocol {
class TProtocol;
}
namespace apache::thrift::transport {
class TTransport;
}

namespace api {

class CallLifecycleEvents;
class CallStateEvents;
class EngineEvents;

// The engine's end of the event channel a client hosts: one connection back to the client, the
// queue that writes to it, and the relays of its three event services sharing that connection.
// Made, replaced and released by one engine handler on its connection thread; the relays are
// called from any thread while it lives.
class EventRelay {
public:
    // A write the client does not take within this time gives the channel up.
    static constexpr std::chrono::milliseconds kSendTimeout{5000};

    // Connects to the client's loopback port (127.0.0.1, then ::1) and presents `key`, which
    // the client's event server demands first. Throws the transport's error.
    EventRelay(std::uint16_t port, const std::string& key, std::uint32_t id);
    // Connects to the client's shared-memory channel; may wait up to 30 s. Throws the
    // transport's error.
    EventRelay(const std::string& channel, std::int32_t serviceId, std::uint32_t id);
    // Stops the queue (events not yet written are dropped), then closes the connection.
    ~EventRelay();
    EventRelay(const EventRelay&) = delete;
    EventRelay& operator=(const EventRelay&) = delete;

    EngineEvents& engineEvents() { return *engineEvents_; }
    CallStateEvents& callStateEvents() { return *callStateEvents_; }
    CallLifecycleEvents& callLifecycleEvents() { return *callLifecycleEvents_; }

    bool isOpen() const;
    // Closes the connection; an interrupted transport is not an error.
    void close();

private:
    void build(std::shared_ptr<apache::thrift::transport::TTransport> raw);

    std::uint32_t id_;
    // Declared before the relays, so it stops (and no event runs) before they go.
    std::unique_ptr<AsyncEventQueue> queue_;
    std::shared_ptr<apache::thrift::transport::TTransport> transport_;
    std::shared_ptr<apache::thrift::protocol::TProtocol> protocol_;
    std::shared_ptr<EngineEvents> engineEvents_;
    std::shared_ptr<CallStateEvents> callStateEvents_;
    std::shared_ptr<CallLifecycleEvents> callLifecycleEvents_;
};

}  // namespace api
