#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace apache::thrift {
class TConfiguration;
}
namespace apache::thrift::transport {
class TSocket;
class TTransport;
}  // namespace apache::thrift::transport

// The transport settings every RPC connection shares, both directions: framed transport,
// binary protocol with Thrift's default strictness, and frames bounded well below what a
// local process could make a peer allocate.
namespace rpc {

// Frames (and so messages) above this size are refused as soon as their length is read.
constexpr int kMaxFrameSize = 1 << 20;

// The loopback address every RPC socket binds or connects to.
constexpr const char* kLoopbackAddress = "127.0.0.1";

std::shared_ptr<apache::thrift::TConfiguration> WireConfiguration();

// A framed transport with the bounded configuration over `inner`.
std::shared_ptr<apache::thrift::transport::TTransport> MakeFramedTransport(
    std::shared_ptr<apache::thrift::transport::TTransport> inner);

// A not yet opened socket to the loopback port, with the bounded configuration.
std::shared_ptr<apache::thrift::transport::TSocket> MakeLoopbackSocket(std::uint16_t port);

}  // namespace rpc
