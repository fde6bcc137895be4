/*
 * Lets the binary protocol read a container's header, then checks the declared size against the
 * bytes the transport still allows before the caller sees it. TVirtualProtocol routes TProtocol's
 * virtual calls to these non-virtual methods, so generated code reaches the checks through a base
 * pointer.
 */
#include "rpc/idl/wireprotocol.h"

#include <thrift/protocol/TProtocolException.h>

namespace rpc {

using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;

WireProtocol::WireProtocol(std::shared_ptr<apache::thrift::transport::TTransport> transport)
    : TVirtualProtocol(std::move(transport)) {}

uint32_t WireProtocol::readMapBegin(TType& keyType, TType& valType, uint32_t& size) {
    const uint32_t read =
        apache::thrift::protocol::TBinaryProtocol::readMapBegin(keyType, valType, size);
    requireBytesFor(size);
    return read;
}

uint32_t WireProtocol::readListBegin(TType& elemType, uint32_t& size) {
    const uint32_t read = apache::thrift::protocol::TBinaryProtocol::readListBegin(elemType, size);
    requireBytesFor(size);
    return read;
}

uint32_t WireProtocol::readSetBegin(TType& elemType, uint32_t& size) {
    const uint32_t read = apache::thrift::protocol::TBinaryProtocol::readSetBegin(elemType, size);
    requireBytesFor(size);
    return read;
}

void WireProtocol::requireBytesFor(uint32_t elements) {
    try {
        // Reads nothing, only compares: with 40 bytes left in the budget, 40 elements pass and 41
        // are refused.
        getTransport()->checkReadBytesAvailable(elements);
    } catch (const apache::thrift::transport::TTransportException&) {
        // Turned into a protocol error, so callers see an oversized container as malformed content
        // and not as a failed connection.
        throw TProtocolException(
            TProtocolException::SIZE_LIMIT,
            std::to_string(elements) + " elements declared in a message too short for them");
    }
}

}  // namespace rpc
