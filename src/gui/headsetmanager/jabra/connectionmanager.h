#pragma once

#include "headsetmanager/headsetconnectionmanager.h"
#include "headsetmanager/jabra/jabramanager.h"

namespace jabra {

// Keeps a Jabra device manager while connected to this process's own RPC server.
class ConnectionManager : public mdl::HeadsetConnectionManager<JabraManager> {
public:
    explicit ConnectionManager(api::RpcServer& server);
    ~ConnectionManager() override;
};

}  // namespace jabra
