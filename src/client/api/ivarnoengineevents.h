#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace varno {

class VarnoClient;

// What an integration hears from its VarnoEngine, always on the engine's discovery thread, one
// call at a time. The engine owns its listener.
class IVarnoEngineEvents {
public:
    virtual ~IVarnoEngineEvents() = default;

    // A server was found: whether to connect to it. An exception thrown here ends discovery.
    virtual bool shouldConnect(std::uint32_t serviceId, const std::string& description) = 0;
    // Connected and identified; take the client's CallService and set the call-state handler.
    virtual void onConnected(std::uint32_t serviceId, std::shared_ptr<VarnoClient> client) = 0;
    // Connecting or identifying failed, with the reason (the server's text for a refusal).
    virtual void onConnectionError(std::uint32_t serviceId, const std::string& message) = 0;
    // The server went away: stop using its client's CallService before returning.
    virtual void onDisconnecting(std::uint32_t serviceId) = 0;
};

}  // namespace varno
