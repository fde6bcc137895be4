/*
 * Builds the transports and sockets of the wire, giving each its own configuration object with the
 * same limits.
 */
#include "rpc/idl/wireconfiguration.h"

#include <thrift/TConfiguration.h>
#include <thrift/transport/TSocket.h>

#include "rpc/idl/messageframedtransport.h"

namespace rpc {

std::shared_ptr<apache::thrift::TConfiguration> WireConfiguration() {
    // Message and frame are both bounded at 1 << 20 = 1,048,576 bytes. The int{} passes a copy of
    // the depth: make_shared takes references, and one bound to the static constant itself could
    // need a definition at link time.
    return std::make_shared<apache::thrift::TConfiguration>(
        kMaxFrameSize, kMaxFrameSize, int{apache::thrift::TConfiguration::DEFAULT_RECURSION_DEPTH});
}

std::shared_ptr<apache::thrift::transport::TTransport> MakeFramedTransport(
    std::shared_ptr<apache::thrift::transport::TTransport> inner) {
    return std::make_shared<MessageFramedTransport>(std::move(inner), WireConfiguration());
}

std::shared_ptr<apache::thrift::transport::TSocket> MakeLoopbackSocket(std::uint16_t port) {
    return std::make_shared<apache::thrift::transport::TSocket>(kLoopbackAddress, port,
                                                                WireConfiguration());
}

}  // namespace rpc
