#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

namespace sip {

// The stream transports the stack offers (no UDP: the program only makes outbound stream
// connections).
enum class TransportType { TCP, TLS };
enum class IpVersion { V4, V6 };

const char* toString(TransportType type);
// "tcp", "tls" (case-insensitive); throws BaseException for anything else.
TransportType toTransportType(const std::string& name);

// Identifies one connection (RFC 5626 flow) for as long as it lives; 0 means "none".
using FlowKey = std::uint64_t;

// A transport address: where a message goes or came from, over which transport. A resolved
// target has no flow key yet; the tuple of a sent or received message carries the key of the
// connection it used, so a later request can be pinned to that flow. `tlsDomain` is the name
// a TLS server's certificate must match (RFC 5922: the domain of the URI, not the SRV
// target). A value type.
struct Tuple {
    std::string address;  // numeric IPv4 or IPv6 text, without brackets
    std::uint16_t port = 0;
    TransportType transport = TransportType::TCP;
    FlowKey flowKey = 0;
    std::string tlsDomain;

    IpVersion ipVersion() const;
    // "TLS [::1]:5061 flow 3" for logs.
    std::string toString() const;

    // Tuples compare by transport address alone; the flow key and domain are attributes.
    bool operator==(const Tuple& other) const;
    std::strong_ordering operator<=>(const Tuple& other) const;
};

// Makes the bytes of an outgoing message once the connection it goes over is open, given that
// connection's local address (which a request names in Via and Contact).
using MessageEncoder = std::function<std::string(const Tuple& local)>;

}  // namespace sip
