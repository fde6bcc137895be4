#pragma once

#include <thrift/transport/TTransport.h>

namespace rpc {

// What a server wraps each accepted connection in: a framed transport with the bounded
// configuration (Thrift's own factory applies its 16 MB default).
class FramedTransportFactory : public apache::thrift::transport::TTransportFactory {
public:
    std::shared_ptr<apache::thrift::transport::TTransport> getTransport(
        std::shared_ptr<apache::thrift::transport::TTransport> inner) override;
};

}  // namespace rpc
