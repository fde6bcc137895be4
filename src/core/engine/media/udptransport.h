#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "voiceengine/itransport.h"

namespace mdl {

class IUdpTransportData;

// A call's UDP socket pair: RTP on a port and RTCP on the port above (RFC 3550 11), IPv4 or
// dual-stack IPv6, with one receive thread that hands every datagram to the receiver, and the
// send destination the engine's RTP and RTCP go to (as the engine's external transport).
// Configured on the engine thread; SendPacket and SendRTCPPacket come from the engine's send
// thread, SetSendDestination may also come from the receive thread (latching), hence the lock.
class UdpTransport final : public voe::ITransport {
public:
    explicit UdpTransport(bool ipv6);
    ~UdpTransport() override;
    UdpTransport(const UdpTransport&) = delete;
    UdpTransport& operator=(const UdpTransport&) = delete;

    // Binds the RTP socket to `port` and the RTCP socket to `port` + 1 on the wildcard address
    // and starts receiving into `receiver` (which must outlive Stop). 0, or -1 with errno set
    // when either port is taken; then nothing stays bound.
    int InitializeReceiveSockets(IUdpTransportData& receiver, std::uint16_t port);
    // RTP goes to `address`:`port`, RTCP to `address`:`rtcpPort`. -1 for an address that is not
    // an IP literal of a family this transport can reach.
    int InitializeSendSockets(const std::string& address, std::uint16_t port,
                              std::uint16_t rtcpPort);
    // Sends to the RTP (or RTCP) destination from the RTP (or RTCP) socket; bytes sent or -1.
    int SendRaw(const void* data, std::size_t length, bool rtcp);

    int SendPacket(int channel, const void* data, std::size_t len) override;
    int SendRTCPPacket(int channel, const void* data, std::size_t len) override;

    // Stops the receive thread and closes the sockets; no receiver call runs after it returns.
    // Not from the receive thread.
    void Stop();

    std::uint16_t LocalPort() const { return localPort_; }
    // RTP datagrams the engine sent through this transport.
    std::uint64_t RtpPacketsSent() const { return rtpSent_; }

private:
    void ReceiveLoop(IUdpTransportData* receiver);
    bool ToSockaddr(const std::string& address, std::uint16_t port, sockaddr_storage& out,
                    socklen_t& length) const;

    const bool ipv6_;
    int rtpFd_ = -1;
    int rtcpFd_ = -1;
    int wakeFd_ = -1;
    std::uint16_t localPort_ = 0;
    std::thread thread_;
    std::atomic<std::uint64_t> rtpSent_{0};

    std::mutex destinationMutex_;
    sockaddr_storage rtpDestination_{};
    sockaddr_storage rtcpDestination_{};
    socklen_t destinationLength_ = 0;  // 0: no destination yet
};

}  // namespace mdl
