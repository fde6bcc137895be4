#pragma once

#include "headsetmanager/headsetconnectionmanager.h"
#include "headsetmanager/plantronics/plantronicsmanager.h"

namespace plantronics {

// Keeps a Plantronics device manager while connected to this process's own RPC server.
class ConnectionManager : public mdl::HeadsetConnectionManager<PlantronicsManager> {
public:
    explicit ConnectionManager(api::RpcServer& server);
    ~ConnectionManager() override;
};

}  // namespace plantronics
