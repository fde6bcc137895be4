#pragma once

#include <memory>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TVirtualProtocol.h>

namespace rpc {

// The binary protocol as the wire uses it (strict writing, lenient reading), refusing a map,
// list or set that declares more elements than its message has bytes, before the reader sizes a
// container for them: every element takes at least one byte. Thrift's own check weighs an
// element of a struct as nothing and multiplies in 32 bits. Over a MessageFramedTransport the
// bytes of a message are those of its frame. Used by one thread.
class WireProtocol
    : public apache::thrift::protocol::TVirtualProtocol<WireProtocol,
                                                        apache::thrift::protocol::TBinaryProtocol> {
public:
    explicit WireProtocol(std::shared_ptr<apache::thrift::transport::TTransport> transport);

    uint32_t readMapBegin(apache::thrift::protocol::TType& keyType,
                          apache::thrift::protocol::TType& valType, uint32_t& size);
    uint32_t readListBegin(apache::thrift::protocol::TType& elemType, uint32_t& size);
    uint32_t readSetBegin(apache::thrift::protocol::TType& elemType, uint32_t& size);

private:
    void requireBytesFor(uint32_t elements);
};

}  // namespace rpc
