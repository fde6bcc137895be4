#pragma once

#include <thrift/protocol/TProtocol.h>

namespace rpc {

// What a server speaks on each accepted connection: the wire's WireProtocol.
class WireProtocolFactory : public apache::thrift::protocol::TProtocolFactory {
public:
    std::shared_ptr<apache::thrift::protocol::TProtocol> getProtocol(
        std::shared_ptr<apache::thrift::transport::TTransport> transport) override;
};

}  // namespace rpc
