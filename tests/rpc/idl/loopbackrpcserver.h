#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include "rpc/idl/multiplexedprocessor.h"

namespace apache::thrift::server {
class TThreadedServer;
}

namespace rpctest {

// Our multiplexed processor served on a free loopback port by Thrift's threaded server with the
// wire's framing and protocol, as the engine serves it; stopped and joined on destruction.
class LoopbackRpcServer {
public:
    explicit LoopbackRpcServer(std::shared_ptr<rpc::MultiplexedProcessor> processor);
    ~LoopbackRpcServer();
    LoopbackRpcServer(const LoopbackRpcServer&) = delete;
    LoopbackRpcServer& operator=(const LoopbackRpcServer&) = delete;

    std::uint16_t Port() const { return port_; }

private:
    std::uint16_t port_;
    std::shared_ptr<apache::thrift::server::TThreadedServer> server_;
    std::thread thread_;
};

}  // namespace rpctest
