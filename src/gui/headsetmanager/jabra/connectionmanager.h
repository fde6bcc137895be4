#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/api/ivarnoengineevents.h"

namespace api {
class RpcServer;
}
namespace varno {
class VarnoClient;
}

namespace jabra {

class JabraManager;

// Accepts only this process's own RPC server and, while connected to it, keeps a Jabra device
// manager. Called on the client library's discovery thread only.
class ConnectionManager : public varno::IVarnoEngineEvents {
public:
    explicit ConnectionManager(api::RpcServer& server);
    ~ConnectionManager() override;

    bool shouldConnect(std::uint32_t serviceId, const std::string& description) override;
    void onConnected(std::uint32_t serviceId, std::shared_ptr<varno::VarnoClient> client) override;
    void onConnectionError(std::uint32_t serviceId, const std::string& message) override;
    void onDisconnecting(std::uint32_t serviceId) override;

private:
    void StopManager();

    std::uint32_t acceptedService_ = 0;
    api::RpcServer& server_;
    std::shared_ptr<varno::VarnoClient> client_;
    std::unique_ptr<JabraManager> manager_;
};

}  // namespace jabra
