#pragma once

#include <string>

namespace sip {

class ParseBuffer;

// host and port of RFC 3261 25.1 as URIs and Via values write them.
namespace hostport {

// A host name, IPv4 address or bracketed IPv6 reference; throws ParseException when absent.
std::string TakeHost(ParseBuffer& pb);
// The digits of a port from 1 to 65535, the ':' already read.
int TakePort(ParseBuffer& pb);
// Writes a port's digits without a temporary text.
void AppendPort(std::string& out, int port);

}  // namespace hostport
}  // namespace sip
