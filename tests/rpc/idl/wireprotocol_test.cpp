// Containers whose declared size their message cannot hold are refused as their size is read,
// before a reader sizes anything for them.

#include <gtest/gtest.h>

#include <thrift/Thrift.h>
#include <thrift/transport/TBufferTransports.h>

#include "rpc/idl/wireconfiguration.h"
#include "rpc/idl/wireprotocol.h"

namespace wireprotocoltest {
namespace {

using apache::thrift::protocol::TType;

std::string I32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A protocol reading `payload` as the one message of a frame.
std::shared_ptr<rpc::WireProtocol> Reading(const std::string& payload) {
    const std::string frame = I32(static_cast<std::uint32_t>(payload.size())) + payload;
    auto memory = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    memory->write(reinterpret_cast<const std::uint8_t*>(frame.data()),
                  static_cast<std::uint32_t>(frame.size()));
    return std::make_shared<rpc::WireProtocol>(rpc::MakeFramedTransport(memory));
}

enum class Container { List, Set, Map };

// Reads the container's header; the element count.
std::uint32_t ReadHeader(rpc::WireProtocol& protocol, Container container) {
    TType first{};
    TType second{};
    std::uint32_t size = 0;
    switch (container) {
        case Container::List: protocol.readListBegin(first, size); break;
        case Container::Set: protocol.readSetBegin(first, size); break;
        case Container::Map: protocol.readMapBegin(first, second, size); break;
    }
    return size;
}

TEST(WireProtocolTest, AContainerDeclaringMoreElementsThanItsFrameHasBytesIsRefused) {
    const struct {
        const char* name;
        Container container;
        std::string header;  // the element type(s) and the declared count
    } cases[] = {
        // Thrift weighs a struct as nothing.
        {"list of structs", Container::List, "\x0c" + I32(0x7fffffffu)},
        // 2^30 four-byte elements make 0 in 32 bits.
        {"list of i32", Container::List, "\x08" + I32(0x40000000u)},
        {"set of strings", Container::Set, "\x0b" + I32(1000)},
        {"map of structs", Container::Map, "\x0c\x0c" + I32(0x10000000u)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto protocol = Reading(c.header + "abcd");
        EXPECT_THROW(ReadHeader(*protocol, c.container), apache::thrift::TException);
    }
}

TEST(WireProtocolTest, AContainerItsFrameHoldsIsRead) {
    auto protocol = Reading("\x0b" + I32(2) + I32(1) + "a" + I32(2) + "bc");
    EXPECT_EQ(ReadHeader(*protocol, Container::List), 2u);
    std::string first;
    std::string second;
    protocol->readString(first);
    protocol->readString(second);
    EXPECT_EQ(first, "a");
    EXPECT_EQ(second, "bc");
}

}  // namespace
}  // namespace wireprotocoltest
