#pragma once

#include "headsetmanager/headsetconnectionmanager.h"

namespace jabra {

class JabraManager;

// Keeps a Jabra device manager while connected to this process's own RPC server.
class ConnectionManager : public mdl::HeadsetConnectionManager<JabraManager> {
public:
    explicit ConnectionManager(api::RpcServer& server);
    ~ConnectionManager() override;
};

}  // namespace jabra
