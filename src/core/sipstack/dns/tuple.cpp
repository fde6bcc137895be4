#include "sipstack/dns/tuple.h"

#include <strings.h>

#include "sipstack/message/baseexception.h"

namespace sip {

const char* toString(TransportType type) { return type == TransportType::TLS ? "TLS" : "TCP"; }

TransportType toTransportType(const std::string& name) {
    if (strcasecmp(name.c_str(), "tcp") == 0) {
        return TransportType::TCP;
    }
    if (strcasecmp(name.c_str(), "tls") == 0) {
        return TransportType::TLS;
    }
    throw BaseException("unsupported transport " + name);
}

IpVersion Tuple::ipVersion() const {
    return address.find(':') == std::string::npos ? IpVersion::V4 : IpVersion::V6;
}

std::string Tuple::toString() const {
    std::string text = sip::toString(transport);
    text += ipVersion() == IpVersion::V6 ? " [" + address + "]:" : " " + address + ":";
    text += std::to_string(port);
    if (flowKey != 0) {
        text += " flow " + std::to_string(flowKey);
    }
    return text;
}

bool Tuple::operator==(const Tuple& other) const {
    return address == other.address && port == other.port && transport == other.transport;
}

std::strong_ordering Tuple::operator<=>(const Tuple& other) const {
    if (auto c = transport <=> other.transport; c != 0) {
        return c;
    }
    if (auto c = address <=> other.address; c != 0) {
        return c;
    }
    return port <=> other.port;
}

}  // namespace sip
