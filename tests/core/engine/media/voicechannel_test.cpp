// Two calls' voice channels in one voice engine adapter over real UDP on loopback: codec
// selection from a remote medium, the keep-alive the far end never plays, SRTP both ways with a
// tone checked at the far end; session numbering and the quality figure.
#include "engine/media/voicechannel.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/media/gipsexception.h"
#include "engine/media/sdescrypto.h"
#include "engine/media/voiceengine.h"
#include "engine/remotesettings/remotesettings.h"
#include "orliskutils/logging.h"
#include "orliskutils/securerandom.h"
#include "sipstack/sdp/sdpcontents.h"
#include "sipstack/sdp/sdpmedium.h"
#include "support/freeport.h"
#include "support/loopbackaddress.h"
#include "support/memorysettingsmanager.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "support/waituntil.h"
#include "support/wrongthread.h"
#include "toneanalysis.h"
#include "voiceengine/fileaudiodevice.h"
#include "voiceengine/manualaudioclock.h"
#include "voiceengine/voertprtcp.h"

namespace mdl {
namespace {

using namespace std::chrono_literals;

constexpr double kAmplitude = 10000;

class VoiceChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        voetest::WriteToneWav(dir.Path() / "tone.wav", 8000, 1000, kAmplitude, 5.0);
        device = std::make_unique<voe::FileAudioDevice>(
            clock, voe::FileAudioDevice::Options{.input = dir.Path() / "tone.wav",
                                                 .output = dir.Path() / "out.wav",
                                                 .playoutRateHz = 8000});
        remote = std::make_unique<RemoteSettings>(
            "<user-info><configuration-settings><codecs><codec name=\"PCMU\"/>"
            "<codec name=\"PCMA\"/><codec name=\"telephone-event\"/><codec name=\"CN\"/>"
            "</codecs></configuration-settings></user-info>");
        // The tone is measured as sent: noise suppression and gain control would reshape it.
        settings.Seed(L"/general/test-mode-gips-minimum-cpu", L"1");
        engine = std::make_shared<VoiceEngine>(&settings, remote.get(), device.get());
    }

    testsupport::VirtualEventLoop loop;
    testsupport::TempDir dir;
    voe::ManualAudioClock clock;
    std::unique_ptr<voe::FileAudioDevice> device;
    testsupport::MemorySettingsManager settings;
    std::unique_ptr<RemoteSettings> remote;
    std::shared_ptr<VoiceEngine> engine;
};

TEST_F(VoiceChannelTest, SessionsAreNumberedAndBadAddressesRefused) {
    auto first = engine->CreateChannel("127.0.0.1");
    EXPECT_THROW(engine->CreateChannel("not-an-address"), std::invalid_argument);
    auto second = engine->CreateChannel("::1");
    EXPECT_EQ(second->SessionId(), first->SessionId() + 1);
    EXPECT_TRUE(second->IsIpv6());
    EXPECT_NE(first->ReceivePort(), second->ReceivePort());
    EXPECT_GE(first->ReceivePort(), 49152);
}

TEST_F(VoiceChannelTest, SelectsTheFirstRemoteCodecWeSupport) {
    auto channel = engine->CreateChannel("127.0.0.1");
    sip::SdpMedium medium("audio", 5004, 0, "RTP/AVP");
    medium.addCodec(sip::SdpCodec("opus", 48000, 111, "", "2"));
    medium.addCodec(sip::SdpCodec("PCMA", 8000, 8));
    medium.addCodec(sip::SdpCodec("PCMU", 8000, 0));
    medium.addCodec(sip::SdpCodec("CN", 16000, 98));
    medium.addCodec(sip::SdpCodec("telephone-event", 8000, 101));
    EngineCodec engineCodec;
    sip::SdpCodec remoteCodec;
    int port = 0;
    ASSERT_TRUE(channel->SelectCodec(medium, engineCodec, remoteCodec, port));
    EXPECT_EQ(port, 5004);
    EXPECT_EQ(remoteCodec.getName(), "PCMA");
    EXPECT_EQ(engineCodec.plname, "PCMA");
    EXPECT_EQ(engineCodec.pltype, 8);

    sip::SdpMedium refused("audio", 0, 0, "RTP/AVP");
    refused.addCodec(sip::SdpCodec("PCMU", 8000, 0));
    EXPECT_FALSE(channel->SelectCodec(refused, engineCodec, remoteCodec, port));
}

TEST_F(VoiceChannelTest, ToneCrossesBetweenTwoCallsWithSrtp) {
    auto a = engine->CreateChannel("127.0.0.1");
    auto b = engine->CreateChannel("127.0.0.1");
    a->SetSendDestination(b->ReceivePort(), "127.0.0.1");
    b->SetSendDestination(a->ReceivePort(), "127.0.0.1");

    const std::string keyA = orlisk::SecureRandomBytes(30);
    const std::string keyB = orlisk::SecureRandomBytes(30);
    ASSERT_TRUE(a->EnableSrtp(VoiceEngine::kAesCm128HmacSha1_80, keyA, keyB));
    ASSERT_TRUE(b->EnableSrtp(VoiceEngine::kAesCm128HmacSha1_80, keyB, keyA));
    // The same keys again keep the running encryptor.
    ASSERT_TRUE(b->EnableSrtp(VoiceEngine::kAesCm128HmacSha1_80, keyB, keyA));

    EngineCodec pcmu;
    ASSERT_TRUE(engine->Negotiator().FindEngineCodec(sip::SdpCodec("PCMU", 8000, 0), pcmu));
    a->SetSendCodec(pcmu);
    a->StartSend();
    a->StartSend();  // once is enough
    EXPECT_TRUE(a->IsSending());
    b->StartListen();
    b->StartPlayout();
    int received = 0;
    b->SetRtpReceivedCallback([&received] { ++received; });

    for (int step = 0; step < 150; ++step) {
        clock.Advance(20ms);
        // Each packet a sent has reached b's engine before the clock moves on.
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                voe::CallStatistics sent;
                voe::CallStatistics got;
                engine->GetRtpRtcpInterface()->GetRTCPStatistics(a->NetworkChannel(), sent);
                engine->GetRtpRtcpInterface()->GetRTCPStatistics(b->NetworkChannel(), got);
                return got.packetsReceived >= sent.packetsSent;
            },
            10s, 1ms));
    }
    // The file device settles its output once nothing plays or records.
    a->StopSend();
    b->StopPlayout();
    loop.RunPending();
    EXPECT_GT(received, 5);
    const auto check = voetest::AnalyseWav(dir.Path() / "out.wav", 1000, 1.5, 2.9);
    EXPECT_LT(std::abs(20 * std::log10(check.toneRms / (kAmplitude / std::sqrt(2.0)))), 1.5);
    EXPECT_GT(check.Purity(), 0.95);
    EXPECT_EQ(b->SendDTMF(5, true), 0);  // b does not send: nothing happens
}

sip::SdpContents Body(std::initializer_list<std::string> cryptos) {
    sip::SdpContents body;
    sip::SdpMedium medium("audio", 4000, 0, cryptos.size() == 0 ? "RTP/AVP" : "RTP/SAVP");
    for (const auto& c : cryptos) medium.addAttribute("crypto", c);
    body.session().addMedium(medium);
    return body;
}

TEST_F(VoiceChannelTest, CryptoAttributesOfOffersAndAnswers) {
    auto channel = engine->CreateChannel("127.0.0.1");
    const std::string key = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
    struct Case {
        const char* what;
        std::initializer_list<std::string> remote;  // empty: we offer
        const char* expectedPrefix;                 // null: no crypto
    };
    const Case cases[] = {
        {"offer", {}, "1 AES_CM_128_HMAC_SHA1_80 inline:"},
        {"answer, 80 second",
         {"1 AES_CM_128_HMAC_SHA1_32 inline:" + key, "2 AES_CM_128_HMAC_SHA1_80 inline:" + key},
         "2 AES_CM_128_HMAC_SHA1_80 inline:"},
        {"answer, 80 first",
         {"2 AES_CM_128_HMAC_SHA1_80 inline:" + key, "1 AES_CM_128_HMAC_SHA1_32 inline:" + key},
         "2 AES_CM_128_HMAC_SHA1_80 inline:"},
        {"answer, no suite we know", {"1 AES_CM_128_HMAC_SHA1_32 inline:" + key}, nullptr},
    };
    std::string previousKey;
    for (const Case& c : cases) {
        sip::SdpContents local = Body({});
        const sip::SdpContents remoteBody = Body(c.remote);
        ASSERT_TRUE(
            channel->AddCryptoAttributes(local, c.remote.size() == 0 ? nullptr : &remoteBody));
        const auto values = local.session().media().front().getValues("crypto");
        if (c.expectedPrefix == nullptr) {
            EXPECT_TRUE(values.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(values.size(), 1u) << c.what;
        const std::string prefix = c.expectedPrefix;
        EXPECT_EQ(values.front().substr(0, prefix.size()), prefix) << c.what;
        const std::string newKey = values.front().substr(prefix.size());
        EXPECT_EQ(newKey.size(), 40u) << c.what;
        EXPECT_NE(newKey, key) << c.what;
        EXPECT_NE(newKey, previousKey) << c.what << ": key material reused";
        previousKey = newKey;
    }
}

// RFC 3264 6: an answer keeps the offer's transport, answers a disabled stream disabled, and
// carries keys only for a suite whose key the peer gave usably.
TEST_F(VoiceChannelTest, AnAnswerFollowsTheOffersTransportAndPort) {
    auto channel = engine->CreateChannel("127.0.0.1");
    const std::string good =
        "1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
    const std::string shortKey = "1 AES_CM_128_HMAC_SHA1_80 inline:c2hvcnQ=";
    struct Case {
        const char* what;
        PreferedRTPEncryptionLevel level;
        std::optional<std::string> offeredProtocol;  // none: we offer
        int offeredPort;
        std::string crypto;
        const char* protocol;
        bool livePort;
        bool keys;
    };
    const Case cases[] = {
        {"our offer, required", kSrtpRequired, std::nullopt, 0, "", "RTP/SAVP", true, true},
        {"our offer, offered", kSrtpOffered, std::nullopt, 0, "", "RTP/AVP", true, true},
        {"SAVP offer", kSrtpOffered, "RTP/SAVP", 4000, good, "RTP/SAVP", true, true},
        {"AVP offer, required", kSrtpRequired, "RTP/AVP", 4000, good, "RTP/AVP", true, true},
        {"AVP offer, short key", kSrtpOffered, "RTP/AVP", 4000, shortKey, "RTP/AVP", true, false},
        {"AVP offer, SRTP off", kSrtpNone, "RTP/AVP", 4000, good, "RTP/AVP", true, false},
        {"disabled audio", kSrtpOffered, "RTP/AVP", 0, good, "RTP/AVP", false, false},
        {"disabled SAVP audio", kSrtpRequired, "RTP/SAVP", 0, "", "RTP/SAVP", false, false},
    };
    for (const Case& c : cases) {
        sip::SdpContents offer;
        offer.session().connection() = sip::SdpConnection("IP4", "127.0.0.1");
        sip::SdpMedium medium("audio", c.offeredPort, 1, c.offeredProtocol.value_or("RTP/AVP"));
        medium.addCodec(sip::SdpCodec("PCMU", 8000, 0));
        if (!c.crypto.empty()) medium.addAttribute("crypto", c.crypto);
        offer.session().addMedium(medium);
        const sip::SdpContents local =
            channel->CreateLocalSdp(c.level, kRtpSendRecv, c.offeredProtocol ? &offer : nullptr);
        ASSERT_EQ(local.session().media().size(), 1u) << c.what;
        const sip::SdpMedium& audio = local.session().media().front();
        EXPECT_EQ(audio.protocol(), c.protocol) << c.what;
        EXPECT_EQ(audio.port(), c.livePort ? channel->ReceivePort() : 0) << c.what;
        EXPECT_EQ(audio.exists("crypto"), c.keys) << c.what;
    }
}

// Runs `work` on a thread of its own whose getrandom(2) fails with EIO (a seccomp filter on that
// thread alone), as when the system's random source is unusable. `prepare` runs on that thread
// first, while randomness still works.
void WithFailingRandomSource(
    const std::function<void()>& work, const std::function<void()>& prepare = [] {}) {
#if defined(__x86_64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#endif
    std::thread thread([&] {
        prepare();
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        ASSERT_EQ(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
        ASSERT_EQ(prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program), 0) << strerror(errno);
        char byte;
        ASSERT_EQ(getrandom(&byte, 1, 0), -1) << "the filter holds";
        work();
    });
    thread.join();
}

// Without key material no crypto is offered or answered, and the caller learns it; a channel
// whose SRTP cannot start with the keys it has sends nothing, in clear least of all.
TEST_F(VoiceChannelTest, NoSrtpWithoutGoodKeys) {
    auto a = engine->CreateChannel("127.0.0.1");
    auto b = engine->CreateChannel("127.0.0.1");
    const std::string key = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
    // A channel lives on the loop of the thread that made it: this one is made, used and ended on
    // the thread whose random source fails.
    std::optional<testsupport::VirtualEventLoop> keylessLoop;
    std::unique_ptr<VoiceChannel> keyless;
    WithFailingRandomSource(
        [&] {
            EXPECT_FALSE(GenerateRandomKeyMaterial());
            for (const bool answer : {false, true}) {
                sip::SdpContents local = Body({});
                const sip::SdpContents offer = Body({"1 AES_CM_128_HMAC_SHA1_80 inline:" + key});
                EXPECT_FALSE(keyless->AddCryptoAttributes(local, answer ? &offer : nullptr))
                    << answer;
                EXPECT_TRUE(local.session().media().front().getValues("crypto").empty()) << answer;
            }
            keyless.reset();
            keylessLoop.reset();
        },
        [&] {
            keylessLoop.emplace();
            keyless = engine->CreateChannel("127.0.0.1");
        });

    a->SetSendDestination(b->ReceivePort(), "127.0.0.1");
    b->SetSendDestination(a->ReceivePort(), "127.0.0.1");
    const std::string remoteKey = orlisk::SecureRandomBytes(30);
    for (const std::string& badKey : {std::string(), std::string(29, 'k'), std::string(31, 'k')}) {
        EXPECT_FALSE(a->EnableSrtp(VoiceEngine::kAesCm128HmacSha1_80, badKey, remoteKey))
            << badKey.size() << " bytes of key";
    }
    EngineCodec pcmu;
    ASSERT_TRUE(engine->Negotiator().FindEngineCodec(sip::SdpCodec("PCMU", 8000, 0), pcmu));
    a->SetSendCodec(pcmu);
    a->StartSend();
    b->StartListen();
    const auto rtp = engine->GetRtpRtcpInterface();
    voe::CallStatistics sent;
    voe::CallStatistics got;
    clock.Advance(1s);
    rtp->GetRTCPStatistics(a->NetworkChannel(), sent);
    const int sentWithoutKeys = sent.packetsSent;
    EXPECT_EQ(sentWithoutKeys, 0) << "no packet reached the transport";

    // Switched off on purpose, the channel sends in clear: those packets, and only those, reach
    // b (in order, behind anything sent before).
    a->DisableSrtp();
    clock.Advance(1s);
    rtp->GetRTCPStatistics(a->NetworkChannel(), sent);
    const int sentInClear = sent.packetsSent - sentWithoutKeys;
    ASSERT_GT(sentInClear, 10);
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            rtp->GetRTCPStatistics(b->NetworkChannel(), got);
            return got.packetsReceived >= sentInClear;
        },
        10s));
    EXPECT_EQ(got.packetsReceived, sentInClear);
}

// A relay between two calls' voice channels over loopback UDP: each side sends its RTP (and, to
// the next port, RTCP) to the relay's pair of ports facing it, and the relay forwards from the
// pair facing the other side, so each side hears its peer at the address it sends to. RTP from
// side 0 to side 1 whose index (from 0) `drop` names is dropped; STUN passes uncounted.
class LossyRelay {
public:
    LossyRelay(std::function<bool(int)> drop) : drop_(std::move(drop)) {
        for (auto& side : sockets_) {
            for (int attempt = 0; attempt < 50 && side[0] < 0; ++attempt) {
                const std::uint16_t port =
                    testsupport::FreeLoopbackPort(testsupport::PortKind::Udp);
                const int rtp = testsupport::BindLoopbackUdp(port);
                const int rtcp =
                    rtp < 0 ? -1
                            : testsupport::BindLoopbackUdp(static_cast<std::uint16_t>(port + 1));
                if (rtp >= 0 && rtcp >= 0) {
                    side[0] = rtp;
                    side[1] = rtcp;
                } else if (rtp >= 0) {
                    close(rtp);
                }
            }
            EXPECT_GE(side[0], 0) << "no free UDP port pair";
        }
        thread_ = std::thread([this] { Forward(); });
    }
    ~LossyRelay() {
        stop_ = true;
        thread_.join();
        for (auto& side : sockets_) {
            close(side[0]);
            close(side[1]);
        }
    }
    // The RTP port facing side `i`, where it sends.
    std::uint16_t PortFacing(int i) const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(sockets_[i][0], reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }
    // Where side `i` receives.
    void SetSide(int i, std::uint16_t port) { sidePorts_[i] = port; }
    std::atomic<int> rtpFrom[2] = {0, 0};  // RTP packets each side sent to the relay
    std::atomic<int> rtpTo[2] = {0, 0};    // and the relay forwarded to each side
    std::atomic<int> dropped{0};
    std::atomic<int> firstSequence{-1};  // of side 0's first RTP packet
    // How many of side 0's first `count` RTP packets the relay drops.
    int DroppedAmongFirst(int count) const {
        int n = 0;
        for (int i = 0; i < count; ++i) n += drop_(i) ? 1 : 0;
        return n;
    }

private:
    void Forward() {
        std::uint8_t packet[2048];
        int forwardRtp = 0;
        while (!stop_) {
            pollfd fds[4];
            for (int i = 0; i < 4; ++i) fds[i] = {sockets_[i / 2][i % 2], POLLIN, 0};
            if (poll(fds, 4, 20) <= 0) continue;
            for (int i = 0; i < 4; ++i) {
                if ((fds[i].revents & POLLIN) == 0) continue;
                const ssize_t got = recv(fds[i].fd, packet, sizeof packet, 0);
                const int from = i / 2;
                const int kind = i % 2;  // 0 RTP (or STUN), 1 RTCP
                const int to = 1 - from;
                if (got <= 0 || sidePorts_[to] == 0) continue;
                const bool rtp = kind == 0 && (packet[0] & 0xC0) == 0x80;  // version 2
                if (rtp) ++rtpFrom[from];
                if (from == 0 && rtp && firstSequence < 0)
                    firstSequence = packet[2] << 8 | packet[3];
                if (from == 0 && rtp && drop_(forwardRtp++)) {
                    ++dropped;
                    continue;
                }
                sockaddr_in address =
                    testsupport::LoopbackAddress(static_cast<std::uint16_t>(sidePorts_[to] + kind));
                sendto(sockets_[to][kind], packet, static_cast<std::size_t>(got), 0,
                       reinterpret_cast<sockaddr*>(&address), sizeof address);
                if (rtp) ++rtpTo[to];
            }
        }
    }

    std::function<bool(int)> drop_;
    int sockets_[2][2] = {{-1, -1}, {-1, -1}};
    std::atomic<std::uint16_t> sidePorts_[2] = {0, 0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Statistics of a call whose one direction loses every tenth packet: the receiver's own figures,
// the sender's view of them from the receiver's reports, and the perceived quality with its
// log records.
TEST_F(VoiceChannelTest, RtcpStatisticsUnderLoss) {
    LossyRelay relay([](int index) { return index % 10 == 5; });
    auto a = engine->CreateChannel("127.0.0.1");
    auto b = engine->CreateChannel("127.0.0.1");
    a->SetCallId(L"call-a");
    relay.SetSide(0, a->ReceivePort());
    relay.SetSide(1, b->ReceivePort());
    a->SetSendDestination(relay.PortFacing(0), "127.0.0.1");
    b->SetSendDestination(relay.PortFacing(1), "127.0.0.1");

    VoiceChannel::RtcpStatistics statistics;
    VoiceChannel::RemoteRtcpData remote;
    EXPECT_FALSE(a->GetRemoteRTCPData(remote)) << "no report yet";
    EXPECT_EQ(a->GetPerceivedQuality(), 0);

    EngineCodec pcmu;
    ASSERT_TRUE(engine->Negotiator().FindEngineCodec(sip::SdpCodec("PCMU", 8000, 0), pcmu));
    for (auto* channel : {a.get(), b.get()}) {
        channel->SetSendCodec(pcmu);
        channel->StartListen();
        channel->StartSend();
    }
    const auto rtp = engine->GetRtpRtcpInterface();
    // Until each side got the other's reports (every 5 s on average, the first after half of
    // that), in 20 ms steps, each once the relay took every packet sent and a every packet
    // forwarded to it. b's figures are not read meanwhile: a reading starts the interval of the
    // next one's fraction lost.
    bool readMidCall = false;
    for (int step = 0; step < 1500; ++step) {
        clock.Advance(20ms);
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                voe::CallStatistics atA;
                rtp->GetRTCPStatistics(a->NetworkChannel(), atA);
                return relay.rtpFrom[0] >= atA.packetsSent && relay.rtpFrom[1] >= atA.packetsSent &&
                       atA.packetsReceived >= relay.rtpTo[0];
            },
            10s, 1ms));
        if (step == 400) {
            // The first reading covers the call so far.
            ASSERT_TRUE(b->GetRTCPStatistics(statistics));
            EXPECT_NEAR(statistics.fractionLost, 25.6, 1.5) << "a tenth of 256";
            // b may not have read every packet forwarded to it yet: its loss counts the drops
            // up to the newest packet it read.
            const auto read = static_cast<int>(statistics.extendedMax - relay.firstSequence + 1);
            EXPECT_EQ(statistics.cumulativeLost,
                      static_cast<unsigned>(relay.DroppedAmongFirst(read)));
            readMidCall = true;
        }
        if (readMidCall && a->GetRemoteRTCPData(remote) && b->GetRemoteRTCPData(remote)) break;
    }
    a->StopSend();
    b->StopSend();
    clock.Advance(100ms);

    // Every packet a sent arrives or was dropped: the loss is exactly the relay's.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            return b->GetRTCPStatistics(statistics) &&
                   statistics.cumulativeLost == static_cast<unsigned>(relay.dropped.load());
        },
        10s))
        << statistics.cumulativeLost << " lost, " << relay.dropped << " dropped";
    EXPECT_GE(relay.dropped, 40);
    ASSERT_TRUE(a->GetRemoteRTCPData(remote)) << "b reported about a's stream";
    EXPECT_NEAR(remote.fractionLost, 25.6, 3.0);
    ASSERT_TRUE(a->GetRTCPStatistics(statistics));
    EXPECT_EQ(statistics.cumulativeLost, 0u) << "nothing lost towards a";

    testsupport::TempDir logs;
    auto logging = orlisk::Logging::Instance();
    logging->EnableFileOutput(logs.Path().wstring(), L"quality");
    const int quality = a->GetPerceivedQuality();
    logging->FlushLogFiles();
    logging->DisableFileOutput();
    EXPECT_GT(quality, 90);
    EXPECT_LT(quality, 100) << "b's loss counts";
    std::string text;
    for (const auto& file : std::filesystem::directory_iterator(logs.Path())) {
        std::ifstream in(file.path());
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string useCase = "|" + std::to_string(a->SessionId()) + " - call-a|";
    const std::string rule(41, '-');
    std::size_t at = 0;
    for (const std::string& expected :
         {useCase + rule +
              "\nGIPS Statistics:\nGetRTCPStatistics, fractionLost: 0, cumulativeLost: 0, "
              "extendedMax: ",
          useCase + "GIPS_GetRemoteRTCPData, NTP_high: ",
          ", fractionLost: " + std::to_string(remote.fractionLost),
          useCase + "Calculated statistics:\nLocal: localLossQuality: 100, localJitterQuality: ",
          std::string("\nRemote: remoteLossQuality: "),
          "\nPerceived quality: " + std::to_string(quality) + "|", useCase + rule + "|"}) {
        const std::size_t found = text.find(expected, at);
        EXPECT_NE(found, std::string::npos) << expected << "\n" << text;
        if (found != std::string::npos) at = found + expected.size();
    }
}

TEST(VoiceChannelQualityTest, FromBothSidesLossAndJitter) {
    struct Case {
        unsigned localLoss, localJitter, remoteLoss, remoteJitter;
        int quality;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 100},       {128, 0, 0, 0, 87},   {0, 14000, 0, 14000, 0},
        {0, 28000, 0, 28000, 0}, {256, 0, 256, 0, 50}, {0, 3500, 0, 0, 87},
    };
    for (const Case& c : cases) {
        VoiceChannel::RtcpStatistics local;
        local.fractionLost = c.localLoss;
        local.jitterSamples = c.localJitter;
        VoiceChannel::RemoteRtcpData remote;
        remote.fractionLost = c.remoteLoss;
        remote.jitter = c.remoteJitter;
        EXPECT_EQ(VoiceChannel::PerceivedQuality(local, remote), c.quality)
            << c.localLoss << " " << c.localJitter << " " << c.remoteLoss << " " << c.remoteJitter;
    }
}

using VoiceChannelDeathTest = VoiceChannelTest;
TEST_F(VoiceChannelDeathTest, AnotherThreadIsStoppedAtTheEntryPoint) {
    auto channel = engine->CreateChannel("127.0.0.1");
    EXPECT_WRONG_THREAD_DEATH(channel->StartSend(), "VoiceChannel::StartSend");
}

}  // namespace
}  // namespace mdl
