#pragma once

#include <memory>

#include "headsetmanager/headsetconnector.h"

namespace api {
class RpcServer;
}
namespace spokessim {
class BusLink;
}
namespace varno {
class VarnoEngine;
}

namespace plantronics {

// The built-in Plantronics client: discovers this process's RPC server and connects to it as
// "varno-plantronics-headset", presenting the user's local API key.
class PlantronicsConnector : public mdl::HeadsetConnector {
public:
    explicit PlantronicsConnector(api::RpcServer& server);
    ~PlantronicsConnector() override;

    void Stop() override;

private:
    // The simulator process's headsets, while the connector lives.
    std::unique_ptr<spokessim::BusLink> headsets_;
    std::shared_ptr<varno::VarnoEngine> engine_;
};

}  // namespace plantronics
