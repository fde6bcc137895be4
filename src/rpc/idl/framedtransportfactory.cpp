/*
 * Delegates to MakeFramedTransport, so accepted connections get the same frame bound as its other
 * callers.
 */
#include "rpc/idl/framedtransportfactory.h"

#include "rpc/idl/wireconfiguration.h"

namespace rpc {

std::shared_ptr<apache::thrift::transport::TTransport> FramedTransportFactory::getTransport(
    std::shared_ptr<apache::thrift::transport::TTransport> inner) {
    return MakeFramedTransport(std::move(inner));
}

}  // namespace rpc
