#pragma once

#include <thrift/server/TServer.h>

namespace api {

class RpcServer;

// Tells the server when its socket listens, so it advertises itself only then. Owned by the
// Thrift server; called on the server's thread.
class ServerEventRouter : public apache::thrift::server::TServerEventHandler {
public:
    explicit ServerEventRouter(RpcServer& server) : server_(server) {}

    void preServe() override;

private:
    RpcServer& server_;
};

}  // namespace api
