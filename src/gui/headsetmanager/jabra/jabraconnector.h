#pragma once

#include <memory>

#include "headsetmanager/headsetconnector.h"

namespace api {
class RpcServer;
}
namespace jabrasim {
class BusLink;
}
namespace varno {
class VarnoEngine;
}

namespace jabra {

// The built-in Jabra client: discovers this process's RPC server and connects to it as
// "varno-jabra-headset", presenting the user's local API key.
class JabraConnector : public mdl::HeadsetConnector {
public:
    explicit JabraConnector(api::RpcServer& server);
    ~JabraConnector() override;

    void Stop() override;

private:
    // The headsets of the simulator process, while the connector lives.
    std::unique_ptr<jabrasim::BusLink> headsets_;
    std::shared_ptr<varno::VarnoEngine> engine_;
};

}  // namespace jabra
