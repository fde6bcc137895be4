#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mdl {

// Receives the datagrams of a UdpTransport's RTP and RTCP sockets, with the sender's address
// (IPv4 text, or IPv6 text for native IPv6 senders) and port. Called on the transport's receive
// thread only.
class IUdpTransportData {
public:
    virtual void IncomingRTPPacket(const std::uint8_t* data, std::size_t length,
                                   const std::string& fromAddress, std::uint16_t fromPort) = 0;
    virtual void IncomingRTCPPacket(const std::uint8_t* data, std::size_t length,
                                    const std::string& fromAddress, std::uint16_t fromPort) = 0;

protected:
    virtual ~IUdpTransportData() = default;
};

}  // namespace mdl
