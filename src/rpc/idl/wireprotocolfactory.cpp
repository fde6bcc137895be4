/*
 * Makes a new WireProtocol for each transport, so what a server reads passes its container size
 * checks.
 */
#include "rpc/idl/wireprotocolfactory.h"

#include "rpc/idl/wireprotocol.h"

namespace rpc {

std::shared_ptr<apache::thrift::protocol::TProtocol> WireProtocolFactory::getProtocol(
    std::shared_ptr<apache::thrift::transport::TTransport> transport) {
    return std::make_shared<WireProtocol>(std::move(transport));
}

}  // namespace rpc
