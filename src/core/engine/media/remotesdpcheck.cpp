#include "engine/media/remotesdpcheck.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdint>
#include <cstring>

#include "sipstack/sdp/sdpcontents.h"
#include "sipstack/sdp/sdpmedium.h"

namespace mdl {
namespace {

// Far above what a real call offers (a handful of media, a few dozen formats and attributes),
// low enough that work on a hostile body stays small.
constexpr std::size_t kMaxMedia = 16;
constexpr std::size_t kMaxFormats = 64;
constexpr std::size_t kMaxAttributes = 256;

// 1 for IPv6, 0 for IPv4, -1 for anything else (host names are not resolved for media).
int AddressFamily(const std::string& text) {
    in6_addr v6{};
    in_addr v4{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        return 1;
    }
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        return 0;
    }
    return -1;
}

// A group destination (RFC 1112, RFC 4291 2.7) or the limited broadcast (RFC 919): media sent
// there reach every host of the network, not the peer. An IPv4-mapped IPv6 address counts as
// the IPv4 address it carries.
bool IsGroupAddress(const std::string& text) {
    in6_addr v6{};
    in_addr v4{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_MULTICAST(&v6)) {
            return true;
        }
        if (!IN6_IS_ADDR_V4MAPPED(&v6)) {
            return false;
        }
        std::memcpy(&v4.s_addr, &v6.s6_addr[12], sizeof v4.s_addr);
    } else if (inet_pton(AF_INET, text.c_str(), &v4) != 1) {
        return false;
    }
    const std::uint32_t host = ntohl(v4.s_addr);
    return IN_MULTICAST(host) || host == INADDR_BROADCAST;
}

bool IsPayloadType(const std::string& format) {
    int value = -1;
    const auto [end, error] = std::from_chars(format.data(), format.data() + format.size(), value);
    return error == std::errc() && end == format.data() + format.size() && value >= 0 &&
           value <= 127;
}

}  // namespace

std::optional<std::string> CheckRemoteSdp(const sip::SdpContents& body, std::optional<bool> ipv6) {
    if (!body.isWellFormed()) {
        return "malformed SDP";
    }
    const sip::SdpSession& session = body.session();
    if (session.media().size() > kMaxMedia ||
        session.attributes().attributes().size() > kMaxAttributes) {
        return "too many media or attributes";
    }
    for (const sip::SdpMedium& medium : session.media()) {
        if (medium.getFormats().size() > kMaxFormats ||
            medium.attributes().attributes().size() > kMaxAttributes) {
            return "too many formats or attributes";
        }
        if (medium.name() != "audio" || medium.port() == 0) {
            continue;
        }
        if (medium.port() > 65534) {
            return "audio port " + std::to_string(medium.port()) + " leaves no room for RTCP";
        }
        for (const std::string& format : medium.getFormats()) {
            if (!IsPayloadType(format)) {
                return "audio format '" + format + "' is no RTP payload type";
            }
        }
        for (const sip::SdpCodec& codec : medium.codecs()) {
            if (codec.getRate() <= 0) {
                return "codec " + codec.getName() + " without a clock rate";
            }
        }
        const std::string address = session.getConnectionAddress(medium);
        if (address.empty()) {
            continue;  // no connection at all: nothing is sent (IsSendableAddress)
        }
        const int family = AddressFamily(address);
        if (family < 0) {
            return "audio address '" + address + "' is no IP literal";
        }
        if (ipv6 && family != (*ipv6 ? 1 : 0)) {
            return "audio address '" + address + "' is of the other IP family";
        }
        if (IsGroupAddress(address)) {
            return "audio address '" + address + "' is a multicast or broadcast address";
        }
    }
    return std::nullopt;
}

bool IsSendableAddress(const std::string& address) {
    if (IsGroupAddress(address)) {
        return false;
    }
    in6_addr v6{};
    in_addr v4{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        return !IN6_IS_ADDR_UNSPECIFIED(&v6);
    }
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        return v4.s_addr != htonl(INADDR_ANY);
    }
    return false;
}

}  // namespace mdl
