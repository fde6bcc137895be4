#pragma once

#include <cstdint>
#include <memory>

#include <thrift/TProcessor.h>

#include "rpc/server/rpcservices.h"

class IThreadSwitcher;

namespace api {

class RpcServer;

// Builds the processor of each accepted connection: the connection's call service and engine
// handlers behind one multiplexed processor, numbered from 1 per start. Owned by the server's
// Thrift server; getProcessor runs on the server's thread.
class ProcessorFactory : public apache::thrift::TProcessorFactory {
public:
    ProcessorFactory(RpcServer& server, const RpcServices& services, IThreadSwitcher& switcher);

    std::shared_ptr<apache::thrift::TProcessor> getProcessor(
        const apache::thrift::TConnectionInfo& connection) override;

private:
    RpcServer& server_;
    RpcServices services_;
    IThreadSwitcher& switcher_;
    std::uint32_t connectionCounter_ = 0;
};

}  // namespace api
