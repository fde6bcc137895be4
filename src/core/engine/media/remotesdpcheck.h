#pragma once

#include <optional>
#include <string>

namespace sip {
class SdpContents;
}

namespace mdl {

// Whether an SDP body from the network may be used as the peer's side of a call's media: it is
// well formed, its numbers of media, formats and attributes stay within bounds, and every audio
// medium that is not refused (port 0) has a port with room for RTCP above it, numeric payload
// types 0..127 and a connection address that is an IP literal, of the family given in `ipv6`
// when that is set, and no multicast or broadcast address (a call's media go to the peer
// alone; RFC 3264 5.1 multicast sessions are not ours). Empty when usable, else why not (for the
// log).
std::optional<std::string> CheckRemoteSdp(const sip::SdpContents& body, std::optional<bool> ipv6);

// Whether media may be sent to `address`, a connection address that passed the check: not
// without one (RFC 4566 5.7 requires it), not to the unspecified address, which a peer puts
// on hold with (RFC 3264 8.4) and which would reach this host's own ports, and never to a group.
bool IsSendableAddress(const std::string& address);

}  // namespace mdl
