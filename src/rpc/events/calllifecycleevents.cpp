#include "rpc/events/calllifecycleevents.h"

#include "rpc/events/relayevent.h"

namespace api {

using varno::remoting::CallLifecycleEventsClient;

CallLifecycleEvents::CallLifecycleEvents(
    std::shared_ptr<apache::thrift::protocol::TProtocol> protocol, AsyncEventQueue& queue,
    std::uint32_t id)
    : CallLifecycleEventsClient(std::move(protocol)), queue_(queue), id_(id) {}

void CallLifecycleEvents::onCallCreated(const std::string& callId) {
    RelayEvent(queue_, id_, "api::CallLifecycleEvents::onCallCreated",
               [this, callId] { CallLifecycleEventsClient::onCallCreated(callId); });
}

void CallLifecycleEvents::onCallTerminated(const std::string& callId) {
    RelayEvent(queue_, id_, "api::CallLifecycleEvents::onCallTerminated",
               [this, callId] { CallLifecycleEventsClient::onCallTerminated(callId); });
}

}  // namespace api
