#include "rpc/events/engineevents.h"

#include "rpc/events/relayevent.h"

namespace api {

using varno::remoting::EngineEventsClient;

EngineEvents::EngineEvents(std::shared_ptr<apache::thrift::protocol::TProtocol> protocol,
                           AsyncEventQueue& queue, std::uint32_t id)
    : EngineEventsClient(std::move(protocol)), queue_(queue), id_(id) {}

void EngineEvents::onSigningIn() {
    RelayEvent(queue_, id_, "api::EngineEvents::onSigningIn",
               [this] { EngineEventsClient::onSigningIn(); });
}

void EngineEvents::onSigningInFailed(varno::remoting::SigningInFailure reason) {
    RelayEvent(queue_, id_, "api::EngineEvents::onSigningInFailed",
               [this, reason] { EngineEventsClient::onSigningInFailed(reason); });
}

void EngineEvents::onSignedIn() {
    RelayEvent(queue_, id_, "api::EngineEvents::onSignedIn",
               [this] { EngineEventsClient::onSignedIn(); });
}

void EngineEvents::onSigningOut(varno::remoting::SignoutReason reason) {
    RelayEvent(queue_, id_, "api::EngineEvents::onSigningOut",
               [this, reason] { EngineEventsClient::onSigningOut(reason); });
}

void EngineEvents::onSignedOut(varno::remoting::SignoutReason reason) {
    RelayEvent(queue_, id_, "api::EngineEvents::onSignedOut",
               [this, reason] { EngineEventsClient::onSignedOut(reason); });
}

}  // namespace api
