/*
 * Carries one voice channel's packets between the UDP sockets and the engine, and decides whose
 * packets the engine gets. SetSendDestination records the signalled peer; after that the receive
 * thread puts well-formed RTP through Classify, whose verdict drops a packet, delivers it, or
 * delivers it and may move the send destination through Latch or ReturnToSignalled. That filter
 * state is shared by the engine and receive threads under sourceMutex_, which is not held while
 * packets go to the engine or sockets are set up. Until a destination is set, no RTP or RTCP is
 * delivered.
 */
#include "engine/media/voicechanneltransport.h"

#include <arpa/inet.h>

#include <utility>

#include "engine/media/udptransport.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/threadswitcher.h"
#include "voiceengine/voenetwork.h"

namespace mdl {
namespace {

orlisk::LogChannel g_voiceChannelTransportChannel(L"voiceengine");

constexpr std::uint32_t kStunMagicCookie = 0x2112A442;
// Shortest lengths accepted, in bytes, tested before a field is read. The RTP minimum of 12 covers
// the sequence number at bytes 2 and 3 and the SSRC at bytes 8 to 11.
constexpr std::size_t kStunHeader = 20;
constexpr std::size_t kRtpHeader = 12;
constexpr std::size_t kRtcpHeader = 8;

// Most significant byte first: the bytes 21 12 A4 42 in hex give 0x2112A442. The caller must have
// checked that four bytes are there.
std::uint32_t Read32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// RFC 5389 6: the top two bits zero and the magic cookie at offset 4.
bool IsStun(const std::uint8_t* data, std::size_t length) {
    return length >= kStunHeader && (data[0] & 0xC0) == 0 && Read32(data + 4) == kStunMagicCookie;
}

// The version is the top two bits, so a first byte of 0x80 to 0xBF passes. An empty packet fails
// on length before data[0] is read.
bool IsVersion2(const std::uint8_t* data, std::size_t length, std::size_t header) {
    return length >= header && (data[0] >> 6) == 2;
}

// The canonical text of an IP literal, so that "::ffff:10.0.0.1"-style and long IPv6 forms
// compare with what the receive thread reports; other text stays as given.
std::string CanonicalAddress(const std::string& address) {
    char text[INET6_ADDRSTRLEN] = {};
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
        } else {
            inet_ntop(AF_INET6, &v6, text, sizeof text);
        }
        return text;
    }
    return address;
}

}  // namespace

std::shared_ptr<VoiceChannelTransport> VoiceChannelTransport::Create(
    voe::VoENetwork& network, int channel, bool ipv6, const std::string& sessionId,
    std::chrono::milliseconds latchDelay) {
    // The private constructor is out of reach for make_shared. Shared ownership is needed because
    // CountAndLog relies on weak_from_this.
    return std::shared_ptr<VoiceChannelTransport>(
        new VoiceChannelTransport(network, channel, ipv6, sessionId, latchDelay));
}

VoiceChannelTransport::VoiceChannelTransport(voe::VoENetwork& network, int channel, bool ipv6,
                                             std::string sessionId,
                                             std::chrono::milliseconds latchDelay)
    : channel_(channel),
      latchDelay_(latchDelay),
      network_(network),
      sessionId_(std::move(sessionId)),
      udp_(std::make_unique<UdpTransport>(ipv6)),
      switcher_(std::make_unique<ThreadSwitcher>()) {
    ORLISK_LOG(g_voiceChannelTransportChannel, orlisk::sev::debug)
        << "New VoiceChannelTransport. Channel: " << channel_ << " SessionID: " << sessionId_;
    // The engine gets udp_ by reference, so the channel must be deregistered before udp_ goes
    // away; Destroy and the destructor both do that first.
    network_.RegisterExternalTransport(channel_, *udp_);
}

VoiceChannelTransport::~VoiceChannelTransport() {
    if (!destroyed_) {
        network_.DeRegisterExternalTransport(channel_);
        udp_->Stop();
    }
}

int VoiceChannelTransport::SetLocalReceiver(std::uint16_t port) {
    return udp_->InitializeReceiveSockets(*this, port);
}

int VoiceChannelTransport::SetSendDestination(const std::string& address, std::uint16_t port) {
    // The sockets are tried first: if they refuse the address, the filter below keeps its previous
    // peer and any latch.
    if (udp_->InitializeSendSockets(address, port, static_cast<std::uint16_t>(port + 1)) != 0) {
        return -1;
    }
    const std::lock_guard<std::mutex> lock(sourceMutex_);
    hasExpected_ = true;
    expected_ = {CanonicalAddress(address), port};
    // Each successful call starts the filter over, even for an unchanged address: the latch delay
    // runs from now, and a candidate must build its run from 1 again.
    expectedSince_ = std::chrono::steady_clock::now();
    heardFromExpected_ = false;
    latched_ = false;
    candidate_ = {};
    return 0;
}

int VoiceChannelTransport::SendRawPacket(const void* data, std::size_t length, bool rtcp) {
    return udp_->SendRaw(data, length, rtcp);
}

void VoiceChannelTransport::SetRtpReceivedCallback(std::function<void()> callback) {
    onRtpReceived_ = std::move(callback);
}

void VoiceChannelTransport::SetAuthenticityCheck(std::function<bool()> check) {
    // Set before receiving starts or while the engine thread owns the channel's set-up; the
    // receive thread only calls it.
    const std::lock_guard<std::mutex> lock(sourceMutex_);
    // Latch calls the check with sourceMutex_ held, so the check must not call this method or
    // SetSendDestination, which lock the same non-recursive mutex.
    authentic_ = std::move(check);
}

VoiceChannelTransport::Counters VoiceChannelTransport::GetCounters() const {
    return {udp_->RtpPacketsSent(), rtpDelivered_.load(), rtcpDelivered_.load(),
            stun_.load(),           malformed_.load(),    foreign_.load()};
}

std::uint16_t VoiceChannelTransport::LocalPort() const { return udp_->LocalPort(); }

void VoiceChannelTransport::Destroy() {
    if (destroyed_) {
        return;
    }
    ORLISK_LOG(g_voiceChannelTransportChannel, orlisk::sev::debug)
        << "Delete VoiceChannelTransport. Channel: " << channel_ << " CallID: " << callId_
        << " SessionID: " << sessionId_ << "   (" << packetsSinceLog_.load()
        << " RTP packets since last log)";
    // The engine lets go of udp_ before the sockets stop, and the switcher closes after them,
    // since a packet still being received may post to it.
    network_.DeRegisterExternalTransport(channel_);
    udp_->Stop();
    switcher_->Close();
    destroyed_ = true;
}

VoiceChannelTransport::Verdict VoiceChannelTransport::Classify(const Source& from,
                                                               std::uint32_t ssrc,
                                                               std::uint16_t sequence) {
    const std::lock_guard<std::mutex> lock(sourceMutex_);
    if (!hasExpected_) {
        return Verdict::kDrop;  // no SDP yet: nobody to accept media from
    }
    // Tested before the latch, so the signalled address is recognised even while another source is
    // latched. heardFromExpected_ then stays set until the next SetSendDestination, which rules
    // out a further latch.
    if (from == expected_) {
        heardFromExpected_ = true;
        if (latched_) {
            latched_ = false;
            return Verdict::kBackToSignalled;
        }
        return Verdict::kAccept;
    }
    if (latched_) {
        return from == latchedTo_ ? Verdict::kAccept : Verdict::kDrop;
    }
    if (heardFromExpected_) {
        return Verdict::kDrop;
    }
    // A stream in sequence from one source extends its run; anything else starts a new one, so
    // that sources taking turns, or packets made up at random, never become steady.
    const bool continues = candidate_.run > 0 && candidate_.source == from &&
                           candidate_.ssrc == ssrc &&
                           static_cast<std::uint16_t>(candidate_.sequence + 1) == sequence;
    // Sequence numbers 100 to 124 from one source and SSRC take the run from 1 to 25. A gap, such
    // as 100 then 102, sets it back to 1, while 65535 then 0 continues it because of the 16-bit
    // cast.
    candidate_ = {from, ssrc, sequence, continues ? candidate_.run + 1 : 1};
    // Both conditions must hold on the same packet. A run that reaches 25 after 500 ms of a 1000
    // ms delay is still dropped, and keeps growing until a packet arrives after the delay.
    if (candidate_.run >= kSteadyPackets &&
        std::chrono::steady_clock::now() - expectedSince_ >= latchDelay_) {
        return Verdict::kLatchCandidate;
    }
    return Verdict::kDrop;
}

void VoiceChannelTransport::Latch(const Source& from) {
    Source signalled;
    {
        const std::lock_guard<std::mutex> lock(sourceMutex_);
        // A failed check changes no state, so the next packet in sequence yields another
        // kLatchCandidate and a new try.
        if (authentic_ && !authentic_()) {
            return;
        }
        // Classify released the lock before the engine took the packet, so its conditions are
        // tested again under this one.
        if (latched_ || heardFromExpected_ || !hasExpected_) {
            return;
        }
        latched_ = true;
        latchedTo_ = from;
        signalled = expected_;
    }
    udp_->InitializeSendSockets(from.address, from.port, static_cast<std::uint16_t>(from.port + 1));
    ORLISK_LOG(g_voiceChannelTransportChannel, orlisk::sev::info)
        << "VoiceChannelTransport::Latch, media now goes to " << from.address << ":" << from.port
        << ", the signalled address " << signalled.address << ":" << signalled.port
        << " being silent. CallID: " << callId_ << " SessionID: " << sessionId_;
}

void VoiceChannelTransport::ReturnToSignalled(const Source& signalled) {
    udp_->InitializeSendSockets(signalled.address, signalled.port,
                                static_cast<std::uint16_t>(signalled.port + 1));
    ORLISK_LOG(g_voiceChannelTransportChannel, orlisk::sev::info)
        << "VoiceChannelTransport::ReturnToSignalled, the signalled address " << signalled.address
        << ":" << signalled.port << " sends: media goes there again. CallID: " << callId_
        << " SessionID: " << sessionId_;
}

void VoiceChannelTransport::IncomingRTPPacket(const std::uint8_t* data, std::size_t length,
                                              const std::string& fromAddress,
                                              std::uint16_t fromPort) {
    // STUN is sorted out before the version test, which its top bits of 00 would fail, so that it
    // is not counted as malformed.
    if (IsStun(data, length)) {
        ++stun_;
        return;
    }
    if (!IsVersion2(data, length, kRtpHeader)) {
        ++malformed_;
        return;
    }
    const Source from{fromAddress, fromPort};
    const auto sequence = static_cast<std::uint16_t>((data[2] << 8) | data[3]);
    const Verdict verdict = Classify(from, Read32(data + 8), sequence);
    if (verdict == Verdict::kDrop) {
        ++foreign_;
        return;
    }
    if (verdict == Verdict::kBackToSignalled) {
        ReturnToSignalled(from);
    }
    CountAndLog(length, fromAddress, fromPort);
    // A latch candidate goes to the engine before Latch runs, because the authenticity check asks
    // about the packet the engine has just taken. In the other order it would answer for an
    // earlier packet.
    network_.ReceivedRTPPacket(channel_, data, length, voe::PacketTime());
    if (verdict == Verdict::kLatchCandidate) {
        // The engine ran the packet through decryption on this thread just now.
        Latch(from);
    }
    ++rtpDelivered_;
}

void VoiceChannelTransport::CountAndLog(std::size_t length, const std::string& fromAddress,
                                        std::uint16_t fromPort) {
    // Posts when the count since the last log is 0, 10, 20 and so on, so not every packet costs a
    // task. The first packet resets the count, so the second posts too.
    if (packetsSinceLog_ % 10 == 0) {  // the callback itself is read on the engine thread
        // The lock gives null once the last shared owner is gone, and then nothing is posted. The
        // captured pointer keeps this object alive until the task has run.
        auto self = weak_from_this().lock();
        if (self) {
            switcher_->Post([self] {
                if (self->onRtpReceived_) self->onRtpReceived_();
            });
        }
    }
    const std::time_t now = std::time(nullptr);
    const int counted = ++packetsSinceLog_;
    if (firstPacketTime_ == 0) {
        firstPacketTime_ = lastLogTime_ = now;
        ORLISK_LOG(g_voiceChannelTransportChannel, orlisk::sev::debug)
            << "Incoming RTP packet. Size: " << length << " / From: " << fromAddress << ":"
            << fromPort << "   (1st packet) "
            << " CallID: " << callId_ << " SessionID: " << sessionId_;
        packetsSinceLog_ = 0;
    } else if (std::difftime(now, lastLogTime_) >= 5.0) {
        // At 50 packets a second this reports about 250 packets every 5 seconds. Only an arriving
        // packet can trigger it, so silence logs nothing.
        ORLISK_LOG(g_voiceChannelTransportChannel, orlisk::sev::debug)
            << "Incoming RTP packet. Size: " << length << " / From: " << fromAddress << ":"
            << fromPort << "   (" << counted << " packets since last log "
            << std::difftime(now, lastLogTime_) << "secs ago)"
            << " CallID: " << callId_ << " SessionID: " << sessionId_;
        lastLogTime_ = now;
        packetsSinceLog_ = 0;
    }
}

void VoiceChannelTransport::IncomingRTCPPacket(const std::uint8_t* data, std::size_t length,
                                               const std::string& fromAddress,
                                               std::uint16_t fromPort) {
    if (!IsVersion2(data, length, kRtcpHeader)) {
        ++malformed_;
        return;
    }
    bool accepted;
    {
        const std::lock_guard<std::mutex> lock(sourceMutex_);
        // The SDP peer sends RTCP from the port above its RTP port (or from that port); a
        // latched peer behind a NAT from whatever port the NAT gave it.
        accepted = hasExpected_ &&
                   (latched_ ? fromAddress == latchedTo_.address
                             : fromAddress == expected_.address &&
                                   (fromPort == expected_.port || fromPort == expected_.port + 1));
    }
    if (!accepted) {
        ++foreign_;
        return;
    }
    network_.ReceivedRTCPPacket(channel_, data, length);
    ++rtcpDelivered_;
}

}  // namespace mdl
