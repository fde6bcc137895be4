#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/media/iudptransportdata.h"

class ThreadSwitcher;

namespace voe {
class VoENetwork;
}

namespace mdl {

class UdpTransport;

// Joins one engine channel to the network: registers a UdpTransport as the channel's external
// transport, and hands the channel the packets of its RTP and RTCP ports that pass the checks
// below, raising the RTP-received callback on the engine thread.
//
// What reaches the engine (the rest is dropped and counted):
// - STUN messages (RFC 5389 6: the magic cookie) never do; they answer our keep-alives.
// - RTP and RTCP must be version 2 with a whole fixed header (RFC 3550 5.1, 6.4).
// - Media is accepted from the address and port of the peer's SDP, and our media goes there.
//   A peer behind a NAT sends from another address than it signals; the transport then
//   switches, once per SDP, to the first source seen on the wire that is steady (kSteadyPackets
//   RTP packets of one SSRC in sequence) once the signalled address has stayed silent for the
//   latch delay since the destination was set, provided the engine accepted the packet as
//   authentic (with SRTP, it must have authenticated), and then sends there too (symmetric RTP,
//   RFC 4961). The signalled address always wins: a packet from it takes media back there, and
//   once it has sent, no other source is switched to until a new SDP starts over. Each switch
//   is logged. RTCP is accepted from the SDP peer's RTP or RTCP port, or from the address
//   switched to.
//
// Created, configured and destroyed on the engine thread, which must run an event loop; the
// packet callbacks run on the UDP receive thread. Owners call Destroy before letting go.
class VoiceChannelTransport final : public IUdpTransportData,
                                    public std::enable_shared_from_this<VoiceChannelTransport> {
public:
    static constexpr std::chrono::milliseconds kLatchDelay{1000};
    static constexpr int kSteadyPackets = 25;

    struct Counters {
        std::uint64_t rtpSent = 0;  // by the engine
        std::uint64_t rtpDelivered = 0;
        std::uint64_t rtcpDelivered = 0;
        std::uint64_t stun = 0;
        std::uint64_t malformed = 0;
        std::uint64_t foreign = 0;  // from a source media is not accepted from
    };

    // `network` (not owned) must outlive the transport.
    // `latchDelay`: how long the signalled address must stay silent before another source may
    // be switched to.
    static std::shared_ptr<VoiceChannelTransport> Create(
        voe::VoENetwork& network, int channel, bool ipv6, const std::string& sessionId,
        std::chrono::milliseconds latchDelay = kLatchDelay);
    ~VoiceChannelTransport() override;
    VoiceChannelTransport(const VoiceChannelTransport&) = delete;
    VoiceChannelTransport& operator=(const VoiceChannelTransport&) = delete;

    // Receives on `port` (RTP) and `port` + 1 (RTCP); 0, or -1 with errno set.
    int SetLocalReceiver(std::uint16_t port);
    // The peer's SDP address and RTP port (RTCP goes to the port above); -1 for an address that
    // is not an IP literal this transport reaches.
    int SetSendDestination(const std::string& address, std::uint16_t port);
    // From the RTP port to the RTP destination (the keep-alive); bytes sent or -1.
    int SendRawPacket(const void* data, std::size_t length, bool rtcp);

    // Engine thread; replaces the previous callback.
    void SetRtpReceivedCallback(std::function<void()> callback);
    // Tells whether the packet the engine just took (on this thread) authenticated; unset means
    // every accepted packet counts (plain RTP).
    void SetAuthenticityCheck(std::function<bool()> check);
    void SetCallId(const std::wstring& callId) { callId_ = callId; }

    Counters GetCounters() const;
    std::uint16_t LocalPort() const;

    // Deregisters from the engine and closes the sockets; no callback runs afterwards.
    void Destroy();

    void IncomingRTPPacket(const std::uint8_t* data, std::size_t length,
                           const std::string& fromAddress, std::uint16_t fromPort) override;
    void IncomingRTCPPacket(const std::uint8_t* data, std::size_t length,
                            const std::string& fromAddress, std::uint16_t fromPort) override;

private:
    struct Source {
        std::string address;
        std::uint16_t port = 0;
        bool operator==(const Source& other) const = default;
    };
    // A source other than the signalled one, and how steadily it has sent so far.
    struct Candidate {
        Source source;
        std::uint32_t ssrc = 0;
        std::uint16_t sequence = 0;
        int run = 0;
    };
    enum class Verdict { kAccept, kBackToSignalled, kLatchCandidate, kDrop };

    VoiceChannelTransport(voe::VoENetwork& network, int channel, bool ipv6, std::string sessionId,
                          std::chrono::milliseconds latchDelay);

    Verdict Classify(const Source& from, std::uint32_t ssrc, std::uint16_t sequence);
    void Latch(const Source& from);
    void ReturnToSignalled(const Source& signalled);
    void CountAndLog(std::size_t length, const std::string& fromAddress, std::uint16_t fromPort);

    const int channel_;
    const std::chrono::milliseconds latchDelay_;
    voe::VoENetwork& network_;
    const std::string sessionId_;
    std::unique_ptr<UdpTransport> udp_;
    std::unique_ptr<ThreadSwitcher> switcher_;
    std::function<void()> onRtpReceived_;
    std::function<bool()> authentic_;
    std::wstring callId_ = L"?";
    bool destroyed_ = false;

    // Source filter: written by the engine thread (new SDP) and the receive thread (latching).
    mutable std::mutex sourceMutex_;
    bool hasExpected_ = false;
    Source expected_;
    std::chrono::steady_clock::time_point expectedSince_;
    bool heardFromExpected_ = false;
    bool latched_ = false;
    Source latchedTo_;
    Candidate candidate_;

    // Receive thread only, but for the counters' reads.
    std::time_t firstPacketTime_ = 0;
    std::time_t lastLogTime_ = 0;
    std::atomic<int> packetsSinceLog_{0};
    std::atomic<std::uint64_t> rtpDelivered_{0};
    std::atomic<std::uint64_t> rtcpDelivered_{0};
    std::atomic<std::uint64_t> stun_{0};
    std::atomic<std::uint64_t> malformed_{0};
    std::atomic<std::uint64_t> foreign_{0};
};

}  // namespace mdl
