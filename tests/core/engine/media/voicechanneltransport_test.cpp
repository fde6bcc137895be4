// A call's RTP transport and SRTP over real UDP on loopback: two of our voice engines (file
// devices on a manual clock) joined by two transports, with SRTP both ways; what the transport
// refuses (STUN, other versions, other sources) and whom our media goes to when sources other
// than the SDP's address send.
#include "engine/media/voicechanneltransport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/media/externalsrtp.h"
#include "engine/media/voiceengine.h"
#include "enginepeer.h"
#include "orliskutils/logging.h"
#include "orliskutils/securerandom.h"
#include "support/freeport.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "support/waituntil.h"
#include "toneanalysis.h"

namespace mdl {
namespace {

using namespace std::chrono_literals;

constexpr double kToneHz = 1000;
constexpr double kToneAmplitude = 10000;
const double kToneRms = kToneAmplitude / std::sqrt(2.0);

// A plain UDP socket on a loopback address: the third party, or a hand-made peer.
class RawSocket {
public:
    RawSocket(const char* address, bool ipv6 = false) : ipv6_(ipv6) {
        fd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
        sockaddr_storage addr{};
        socklen_t length = Address(address, 0, addr);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), length), 0);
        timeval timeout{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawSocket() { close(fd_); }

    void SendTo(const char* address, std::uint16_t port, const std::vector<std::uint8_t>& data) {
        sockaddr_storage addr{};
        socklen_t length = Address(address, port, addr);
        ASSERT_EQ(
            sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&addr), length),
            static_cast<ssize_t>(data.size()));
    }
    // Whether a datagram waits to be read.
    bool Pending() const {
        std::uint8_t byte = 0;
        return recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;
    }
    // One datagram (empty after 5 s without one).
    std::vector<std::uint8_t> Receive() {
        std::vector<std::uint8_t> buffer(2048);
        const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
        buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buffer;
    }
    std::uint16_t Port() const {
        sockaddr_storage addr{};
        socklen_t length = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
        return ntohs(reinterpret_cast<sockaddr_in&>(addr).sin_port);
    }

private:
    socklen_t Address(const char* text, std::uint16_t port, sockaddr_storage& out) const {
        if (ipv6_) {
            auto& a = reinterpret_cast<sockaddr_in6&>(out);
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            inet_pton(AF_INET6, text, &a.sin6_addr);
            return sizeof a;
        }
        auto& a = reinterpret_cast<sockaddr_in&>(out);
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, text, &a.sin_addr);
        return sizeof a;
    }

    bool ipv6_;
    int fd_;
};

// A loud PCMU RTP packet (RFC 3550 5.1 header, version 2).
std::vector<std::uint8_t> RtpPacket(std::uint16_t sequence, std::uint8_t version = 2) {
    std::vector<std::uint8_t> p(12 + 160, 0x80);
    p[0] = static_cast<std::uint8_t>(version << 6);
    p[1] = 0;  // PCMU
    p[2] = static_cast<std::uint8_t>(sequence >> 8);
    p[3] = static_cast<std::uint8_t>(sequence);
    p[4] = p[5] = p[6] = 0;
    p[7] = static_cast<std::uint8_t>(sequence);
    p[8] = 0x12, p[9] = 0x34, p[10] = 0x56, p[11] = 0x78;
    return p;
}

// A STUN Binding success response (RFC 5389 6) without attributes.
std::vector<std::uint8_t> StunResponse() {
    return {0x01, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
}

// Binds a transport to a free loopback UDP port pair.
std::uint16_t Listen(VoiceChannelTransport& transport) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const std::uint16_t port = testsupport::FreeLoopbackPort(testsupport::PortKind::Udp);
        if (port < 65535 && transport.SetLocalReceiver(port) == 0) {
            return port;
        }
    }
    ADD_FAILURE() << "no free UDP port pair";
    return 0;
}

// One side of a call: an engine on file devices, its transport and its encryptor.
struct Side {
    Side(voe::ManualAudioClock& clock, voe::FileAudioDevice::Options device, bool ipv6,
         const char* name)
        : peer(clock, std::move(device)),
          transport(VoiceChannelTransport::Create(*peer.network, peer.channel, ipv6, name)),
          srtp(*peer.encryption, peer.channel) {
        port = Listen(*transport);
        transport->SetAuthenticityCheck([this] { return srtp.LastInboundAuthentic(); });
    }
    ~Side() {
        peer.base->StopSend(peer.channel);
        peer.base->StopPlayout(peer.channel);
        srtp.disable();
        transport->Destroy();
    }

    voetest::EnginePeer peer;
    std::shared_ptr<VoiceChannelTransport> transport;
    ExternalSrtp srtp;
    std::uint16_t port = 0;
};

class CallOverUdp : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        const bool ipv6 = GetParam();
        loopback = ipv6 ? "::1" : "127.0.0.1";
        tone = dir.Path() / "tone.wav";
        received = dir.Path() / "received.wav";
        voetest::WriteToneWav(tone, 8000, kToneHz, kToneAmplitude, 5.0);
        a = std::make_unique<Side>(clock, voe::FileAudioDevice::Options{.input = tone}, ipv6, "a");
        b = std::make_unique<Side>(
            clock, voe::FileAudioDevice::Options{.output = received, .playoutRateHz = 8000}, ipv6,
            "b");
        ASSERT_EQ(a->transport->SetSendDestination(loopback, b->port), 0);
        ASSERT_EQ(b->transport->SetSendDestination(loopback, a->port), 0);
    }

    void StartTone() {
        auto pcmu = a->peer.Codec("PCMU", 8000);
        ASSERT_EQ(a->peer.codec->SetSendCodec(a->peer.channel, pcmu), 0);
        ASSERT_EQ(a->peer.base->StartSend(a->peer.channel), 0);
        ASSERT_EQ(b->peer.base->StartReceive(b->peer.channel), 0);
        ASSERT_EQ(b->peer.base->StartPlayout(b->peer.channel), 0);
    }

    // Moves the clock in 20 ms steps, each time waiting until every packet a sent has reached
    // b's engine (or been refused), so that the far end plays as on a network without loss.
    void Run(std::chrono::milliseconds duration) {
        for (auto t = 0ms; t < duration; t += 20ms) {
            clock.Advance(20ms);
            ASSERT_TRUE(testsupport::WaitUntil(
                [this] {
                    const auto sent = a->transport->GetCounters().rtpSent;
                    const auto c = b->transport->GetCounters();
                    return c.rtpDelivered + c.foreign + c.malformed >= sent;
                },
                10s, 1ms));
        }
    }

    voetest::ToneCheck Analyse(double seconds) {
        b->peer.base->StopPlayout(b->peer.channel);
        return voetest::AnalyseWav(received, kToneHz, seconds - 1.5, seconds - 0.1);
    }

    testsupport::VirtualEventLoop loop;
    testsupport::TempDir dir;
    std::filesystem::path tone;
    std::filesystem::path received;
    voe::ManualAudioClock clock;
    std::string loopback;
    std::unique_ptr<Side> a;
    std::unique_ptr<Side> b;
};

TEST_P(CallOverUdp, ToneCrossesWithSrtp) {
    const std::string keyA = orlisk::SecureRandomBytes(30);
    const std::string keyB = orlisk::SecureRandomBytes(30);
    ASSERT_TRUE(a->srtp.enable(VoiceEngine::kAesCm128HmacSha1_80, keyA, keyB));
    ASSERT_TRUE(b->srtp.enable(VoiceEngine::kAesCm128HmacSha1_80, keyB, keyA));
    int raised = 0;
    b->transport->SetRtpReceivedCallback([&raised] { ++raised; });
    StartTone();
    Run(3000ms);

    const auto counters = b->transport->GetCounters();
    EXPECT_GT(counters.rtpDelivered, 120u);
    EXPECT_EQ(counters.foreign, 0u);
    EXPECT_EQ(b->srtp.AuthenticationFailures(), 0);
    const voetest::ToneCheck check = Analyse(3.0);
    EXPECT_LT(std::abs(20 * std::log10(check.toneRms / kToneRms)), 1.5);
    EXPECT_GT(check.Purity(), 0.95);
    // Raised on the engine thread, marshalled there: first packet, then every tenth.
    loop.RunPending();
    EXPECT_GE(raised, static_cast<int>(counters.rtpDelivered / 10));
    EXPECT_LE(raised, static_cast<int>(counters.rtpDelivered / 10) + 2);
}

TEST_P(CallOverUdp, KeyMismatchGivesSilenceAndCountsFailures) {
    const std::string keyA = orlisk::SecureRandomBytes(30);
    ASSERT_TRUE(
        a->srtp.enable(VoiceEngine::kAesCm128HmacSha1_80, keyA, orlisk::SecureRandomBytes(30)));
    ASSERT_TRUE(b->srtp.enable(VoiceEngine::kAesCm128HmacSha1_80, orlisk::SecureRandomBytes(30),
                               orlisk::SecureRandomBytes(30)));
    StartTone();
    Run(2000ms);
    EXPECT_GT(b->srtp.AuthenticationFailures(), 90);
    const voetest::ToneCheck check = Analyse(2.0);
    EXPECT_LT(check.toneRms, 50.0);
}

TEST_P(CallOverUdp, OnlyTheSdpPeerReachesTheEngine) {
    StartTone();
    Run(400ms);
    const auto before = b->transport->GetCounters();
    ASSERT_GT(before.rtpDelivered, 10u);

    const bool ipv6 = GetParam();
    // The third party: same host, another port; and, on IPv4, another address as well.
    RawSocket third(loopback.c_str(), ipv6);
    RawSocket otherAddress(ipv6 ? "::1" : "127.0.0.2", ipv6);
    for (std::uint16_t s = 0; s < 5; ++s) {
        third.SendTo(loopback.c_str(), b->port, RtpPacket(s));
        otherAddress.SendTo(loopback.c_str(), b->port, RtpPacket(s));
        third.SendTo(loopback.c_str(), b->port + 1, {0x80, 200, 0, 1, 0, 0, 0, 1});
    }
    // STUN and a version-1 packet never reach it either.
    third.SendTo(loopback.c_str(), b->port, StunResponse());
    third.SendTo(loopback.c_str(), b->port, RtpPacket(1, 1));
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            const auto c = b->transport->GetCounters();
            return c.foreign >= before.foreign + 15 && c.stun == 1 && c.malformed == 1;
        },
        10s));
    const auto after = b->transport->GetCounters();
    EXPECT_EQ(after.stun, 1u);
    EXPECT_EQ(after.malformed, 1u);
    EXPECT_EQ(after.foreign, before.foreign + 15u);
    EXPECT_EQ(after.rtcpDelivered, before.rtcpDelivered);
}

INSTANTIATE_TEST_SUITE_P(Ipv4AndIpv6, CallOverUdp, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ipv6" : "ipv4"; });

// Who our media goes to while sources other than the SDP's address send RTP. Each tick of a
// script, the stranger and the far end (the SDP's address) may send one packet, then the
// transport sends one of ours; the script counts where ours arrived.
struct SourceCase {
    const char* name;
    std::chrono::milliseconds latchDelay;
    bool srtp;
    bool strangerInSequence;  // one SSRC, sequence numbers rising by one
    int strangerFrom;         // tick of the stranger's first packet (-1: never sends)
    int farEndFrom;           // tick of the far end's first packet (-1: never sends)
    int toStranger;
    int toFarEnd;
    std::vector<std::string> logged;
};

class MediaSourceTest : public ::testing::TestWithParam<SourceCase> {};

constexpr int kTicks = 100;

TEST_P(MediaSourceTest, MediaGoesToTheSdpAddressUnlessItIsSilentAndAnotherSourceIsSteady) {
    const SourceCase& c = GetParam();
    testsupport::VirtualEventLoop loop;
    testsupport::TempDir logs;
    auto logging = orlisk::Logging::Instance();
    logging->EnableFileOutput(logs.Path().wstring(), L"sources");
    voe::ManualAudioClock clock;
    voetest::EnginePeer peer(clock, voe::FileAudioDevice::Options{});
    auto transport =
        VoiceChannelTransport::Create(*peer.network, peer.channel, false, "sources", c.latchDelay);
    const std::uint16_t port = Listen(*transport);
    ExternalSrtp srtp(*peer.encryption, peer.channel);
    if (c.srtp) {
        ASSERT_TRUE(srtp.enable(VoiceEngine::kAesCm128HmacSha1_80, orlisk::SecureRandomBytes(30),
                                orlisk::SecureRandomBytes(30)));
        transport->SetAuthenticityCheck([&srtp] { return srtp.LastInboundAuthentic(); });
    }
    RawSocket farEnd("127.0.0.1");
    RawSocket stranger("127.0.0.2");
    ASSERT_EQ(transport->SetSendDestination("127.0.0.1", farEnd.Port()), 0);

    std::uint64_t sent = 0;
    int toStranger = 0;
    int toFarEnd = 0;
    std::uint16_t strangerSequence = 1000;
    for (int tick = 0; tick < kTicks; ++tick) {
        if (c.strangerFrom >= 0 && tick >= c.strangerFrom) {
            strangerSequence += c.strangerInSequence ? 1 : 2;
            stranger.SendTo("127.0.0.1", port, RtpPacket(strangerSequence));
            ++sent;
        }
        if (c.farEndFrom >= 0 && tick >= c.farEndFrom) {
            farEnd.SendTo("127.0.0.1", port, RtpPacket(static_cast<std::uint16_t>(tick)));
            ++sent;
        }
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                const auto counters = transport->GetCounters();
                return counters.rtpDelivered + counters.foreign == sent;
            },
            10s, 1ms));
        const std::vector<std::uint8_t> ours{0x80, 0, 0, static_cast<std::uint8_t>(tick)};
        ASSERT_EQ(transport->SendRawPacket(ours.data(), ours.size(), false), 4);
        RawSocket* receiver = nullptr;
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                receiver = stranger.Pending() ? &stranger : farEnd.Pending() ? &farEnd : nullptr;
                return receiver != nullptr;
            },
            10s, 1ms));
        EXPECT_EQ(receiver->Receive(), ours);
        (receiver == &stranger ? toStranger : toFarEnd) += 1;
    }
    transport->Destroy();
    if (c.srtp) srtp.disable();
    logging->FlushLogFiles();
    logging->DisableFileOutput();

    EXPECT_EQ(toStranger, c.toStranger);
    EXPECT_EQ(toFarEnd, c.toFarEnd);
    std::string text;
    for (const auto& file : std::filesystem::directory_iterator(logs.Path())) {
        std::ifstream in(file.path());
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> logged;
    for (std::size_t at = text.find("VoiceChannelTransport::"); at != std::string::npos;
         at = text.find("VoiceChannelTransport::", at + 1)) {
        const std::string function = text.substr(at, text.find(',', at) - at);
        if (function.find_first_of(" (") == std::string::npos) logged.push_back(function);
    }
    EXPECT_EQ(logged, c.logged);
}

const std::string kLatch = "VoiceChannelTransport::Latch";
const std::string kReturn = "VoiceChannelTransport::ReturnToSignalled";

INSTANTIATE_TEST_SUITE_P(
    Scripts, MediaSourceTest,
    ::testing::Values(
        // A stranger sending before the far end is never sent to once the far end sends.
        SourceCase{"StrangerFirstFarEndSoonAfter", 0ms, false, true, 0, 10, 0, kTicks, {}},
        // ...nor after it has become steady: media goes back the moment the far end sends.
        SourceCase{"StrangerSteadyBeforeFarEnd",
                   0ms,
                   false,
                   true,
                   0,
                   40,
                   40 - 24,
                   kTicks - (40 - 24),
                   {kLatch, kReturn}},
        // A peer behind a NAT: the SDP's address stays silent, media follows the steady source.
        SourceCase{"SilentSdpAddress", 0ms, false, true, 0, -1, kTicks - 24, 24, {kLatch}},
        // Not steady: a sequence that does not rise by one.
        SourceCase{"SourceOutOfSequence", 0ms, false, false, 0, -1, 0, kTicks, {}},
        // Not yet: the SDP's address has not been silent for the latch delay.
        SourceCase{"WithinTheLatchDelay", std::chrono::hours(1), false, true, 0, -1, 0, kTicks, {}},
        // With SRTP a source whose packets do not authenticate is never sent to.
        SourceCase{"SrtpStranger", 0ms, true, true, 0, -1, 0, kTicks, {}},
        // Once the far end has sent, no other source is taken up.
        SourceCase{"StrangerAfterFarEnd", 0ms, false, true, 5, 0, 0, kTicks, {}}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

}  // namespace
}  // namespace mdl
