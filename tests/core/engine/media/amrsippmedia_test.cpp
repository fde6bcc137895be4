// AMR and AMR-WB in bandwidth-efficient mode (RFC 4867 4.3) on the wire: our agent's SDP channel
// on the real SIP stack and voice engine (file devices on a real-time clock) calls a SIPp server
// that answers without "octet-align=1" and echoes our RTP back (its -rtp_echo). The media pass
// through a relay in the test, which keeps every payload each way: each one must read as a
// bandwidth-efficient payload of the negotiated mode, and our tone must come back through our own
// decoder at its frequency.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "codecs/amr/fmtpparameters.h"
#include "engine/media/sdpchannel.h"
#include "engine/media/voiceengine.h"
#include "engine/remotesettings/remotesettings.h"
#include "mediacalldriver.h"
#include "peermediatest.h"
#include "sip_manager/ua/session.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/invitesession.h"
#include "sipstack/dum/userprofile.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/loopbackaddress.h"
#include "support/loopbackudpsocket.h"
#include "support/memorysettingsmanager.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "toneanalysis.h"
#include "voiceengine/fileaudiodevice.h"
#include "voiceengine/realtimeaudioclock.h"

namespace mdl {
namespace {

using namespace std::chrono_literals;

using mediatest::kAmplitude;
using mediatest::kMinimumToneRms;
using mediatest::kOurTone;

// Speech bits per frame type, SID last (RFC 4867 3.6, from 3GPP TS 26.101 and 26.201).
const std::vector<int> kAmrBits = {95, 103, 118, 134, 148, 159, 204, 244, 39};
const std::vector<int> kAmrWbBits = {132, 177, 253, 285, 317, 365, 397, 461, 477, 40};
constexpr int kNoData = 15;

// The frame type of a single-frame bandwidth-efficient payload (RFC 4867 4.3): a 4-bit CMR, a
// 6-bit table of contents entry (F, FT, Q) with F clear, then the frame's bits zero-padded to an
// octet; nothing when the payload does not have exactly that layout and length.
std::optional<int> BandwidthEfficientFrameType(const std::vector<std::uint8_t>& payload,
                                               const std::vector<int>& bits) {
    if (payload.size() < 2 || (payload[0] & 0x08) != 0) {
        return std::nullopt;
    }
    const int type = ((payload[0] & 0x07) << 1) | (payload[1] >> 7);
    int frameBits = 0;
    if (type < static_cast<int>(bits.size())) {
        frameBits = bits[static_cast<std::size_t>(type)];
    } else if (type != kNoData) {
        return std::nullopt;
    }
    if (payload.size() != static_cast<std::size_t>((4 + 6 + frameBits + 7) / 8)) {
        return std::nullopt;
    }
    return type;
}

// A UDP relay on loopback between our engine and SIPp's echo port: what comes from SIPp goes to
// the last address our engine sent from, everything else goes to SIPp. Keeps the RTP payloads
// each way.
class EchoRelay {
public:
    explicit EchoRelay(std::uint16_t sippPort) {
        sipp_ = testsupport::LoopbackAddress(sippPort);
        thread_ = std::thread([this] { Run(); });
    }
    ~EchoRelay() {
        stop_ = true;
        thread_.join();
    }

    std::uint16_t Port() const { return socket_.Port(); }

    struct Payloads {
        std::vector<std::vector<std::uint8_t>> sent;    // by our engine
        std::vector<std::vector<std::uint8_t>> echoed;  // by SIPp
    };
    // The payloads of `payloadType` so far.
    Payloads Take(int payloadType) {
        std::lock_guard lock(mutex_);
        Payloads out;
        for (const auto& [fromSipp, payloadTypeOf, payload] : packets_) {
            if (payloadTypeOf == payloadType) {
                (fromSipp ? out.echoed : out.sent).push_back(payload);
            }
        }
        return out;
    }

private:
    void Run() {
        sockaddr_in engine{};
        while (!stop_) {
            pollfd ready{socket_.Fd(), POLLIN, 0};
            if (poll(&ready, 1, 100) != 1) {
                continue;
            }
            std::uint8_t packet[1500];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = recvfrom(socket_.Fd(), packet, sizeof packet, 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n <= 0) {
                continue;
            }
            const bool fromSipp = from.sin_port == sipp_.sin_port;
            if (!fromSipp) {
                engine = from;
            }
            // RTP version 2 without CSRCs or extension: a 12-octet header (RFC 3550 5.1).
            if (n > 12 && (packet[0] & 0xC0) == 0x80 && (packet[0] & 0x3F) == 0) {
                std::lock_guard lock(mutex_);
                packets_.push_back({fromSipp, packet[1] & 0x7F, {packet + 12, packet + n}});
            }
            const sockaddr_in& to = fromSipp ? engine : sipp_;
            if (to.sin_port != 0) {
                sendto(socket_.Fd(), packet, static_cast<std::size_t>(n), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
        }
    }

    struct Packet {
        bool fromSipp;
        int payloadType;
        std::vector<std::uint8_t> payload;
    };

    testsupport::LoopbackUdpSocket socket_;
    sockaddr_in sipp_{};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Packet> packets_;
    std::thread thread_;
};

// The AMR entry of an SDP's audio medium.
sip::SdpCodec AmrCodecOf(const sip::SdpContents& sdp) {
    for (const auto& codec : sdp.session().media().front().codecs()) {
        if (codec.getName().starts_with("AMR")) {
            return codec;
        }
    }
    return {};
}

bool IsBandwidthEfficient(const sip::SdpCodec& codec) {
    FmtpParameters parameters;
    ParseFmtpParameters(codec.parameters(), parameters);
    const auto it = parameters.find("octet-align");
    return it == parameters.end() || it->second == "0";
}

struct AmrCase {
    const char* name;
    const char* provisioned;  // the only codec our side offers
    const char* encoding;     // SIPp's rtpmap
    const char* fmtp;         // SIPp's format parameters
    const std::vector<int>* bits;
    int mode;  // the frame type our encoder sends under these parameters
};

void PrintTo(const AmrCase& c, std::ostream* out) { *out << c.name; }

using AmrSippMediaTest = mediatest::PeerMediaTest<AmrCase>;

TEST_P(AmrSippMediaTest, OurToneComesBackThroughBandwidthEfficientPayloads) {
    const AmrCase& c = GetParam();
    const std::uint16_t sipPort = testsupport::FreeLoopbackPort();
    const std::uint16_t echoPort = testsupport::FreeLoopbackPortRun(4);
    EchoRelay relay(echoPort);
    auto sipp = testsupport::StartSippServer(
        SIPP_SCENARIO_DIR "/amr_bandwidth_efficient_echo_uas.xml", dir_.Path(), sipPort,
        {"-rtp_echo", "-mi", "127.0.0.1", "-mp", std::to_string(echoPort), "-key", "mediaport",
         std::to_string(relay.Port()), "-key", "encoding", c.encoding, "-key", "fmtp", c.fmtp,
         "-timeout", "90s"});

    auto profile = std::make_shared<sip::UserProfile>();
    profile->setDefaultFrom(sip::NameAddr("sip:alice@127.0.0.1"));
    startOurSide({c.provisioned}, kSrtpNone, profile);
    driver_->Call(sip::NameAddr("sip:bob@127.0.0.1:" + std::to_string(sipPort) + ";transport=tcp"));
    ASSERT_TRUE(gui_.RunUntil(
        [&] {
            return std::find(driver_->events.begin(), driver_->events.end(), "answer executed") !=
                   driver_->events.end();
        },
        30s))
        << testing::PrintToString(driver_->events) << sipp->LogTail();

    // Both descriptions name the codec in bandwidth-efficient mode; SIPp has checked our offer.
    const sip::InviteSession* usage = driver_->Channel()->GetSession()->GetInviteSession();
    ASSERT_NE(usage, nullptr);
    const sip::SdpCodec ours = AmrCodecOf(usage->getLocalSdp());
    const sip::SdpCodec theirs = AmrCodecOf(usage->getRemoteSdp());
    ASSERT_EQ(theirs.getName(), ours.getName());
    EXPECT_TRUE(IsBandwidthEfficient(ours)) << ours.parameters();
    EXPECT_TRUE(IsBandwidthEfficient(theirs)) << theirs.parameters();

    // The tone is judged by the cleanest second between 1 s and 4.5 s of what we heard.
    const auto until = std::chrono::steady_clock::now() + 5s;
    gui_.RunUntil([&] { return std::chrono::steady_clock::now() >= until; }, 10s);
    driver_->Channel()->ReleaseMedia();
    EXPECT_EQ(sipp->Wait(30s), 0) << sipp->LogTail();
    driver_.reset();
    engine_.reset();
    device_.reset();

    const auto payloads = relay.Take(theirs.payloadType());
    // Five seconds of 20 ms packets, less what a loaded machine may lose at either end.
    EXPECT_GT(payloads.sent.size(), 150u);
    EXPECT_GT(payloads.echoed.size(), 150u);
    // What our decoder was given is what SIPp echoed: it must read the same way.
    std::size_t speech = 0;
    for (const auto* list : {&payloads.sent, &payloads.echoed}) {
        for (const auto& payload : *list) {
            const auto type = BandwidthEfficientFrameType(payload, *c.bits);
            ASSERT_TRUE(type) << "a payload of " << payload.size()
                              << " octets: " << testing::PrintToString(payload);
            speech += list == &payloads.sent && *type == c.mode ? 1 : 0;
        }
    }
    EXPECT_GT(speech, payloads.sent.size() * 9 / 10) << "frames of the negotiated mode";

    const auto heard = voetest::BestSecondOfWav(dir_.Path() / "heard.wav", kOurTone, 1.0, 4.5);
    EXPECT_GT(heard.toneRms, kMinimumToneRms) << "our tone did not come back";
    EXPECT_GT(heard.Purity(), 0.7);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, AmrSippMediaTest,
    ::testing::Values(AmrCase{"Amr", "AMR", "AMR/8000", "mode-change-capability=2; max-red=0",
                              &kAmrBits, 7},
                      // 7.95 kbit/s frames take as many octets in either mode: only the layout
                      // tells them apart.
                      AmrCase{"AmrModeSetExplicitlyUnaligned", "AMR", "AMR/8000",
                              "octet-align=0; mode-set=0,2,5", &kAmrBits, 5},
                      AmrCase{"AmrWb", "AMR-WB", "AMR-WB/16000", "max-red=0", &kAmrWbBits, 8}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace mdl
