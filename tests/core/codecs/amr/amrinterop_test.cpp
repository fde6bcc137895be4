// AMR and AMR-WB from a real peer: baresip (whose amr module speaks octet-aligned mode only)
// calls a SIPp server that answers AMR or AMR-WB octet-aligned with this test's UDP port as the
// media address; baresip sends a 440 Hz tone from a WAV file, and the test decodes the RTP
// payloads it receives with our decoder and checks the tone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <vector>

#include "codecs/amr/audiodecoderamr.h"
#include "codecs/amr/audiodecoderamrwb.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/tempdir.h"

using namespace std::chrono_literals;

namespace voe {
namespace {

constexpr double kTone = 440.0;

void WriteToneWav(const std::filesystem::path& path, int seconds, std::uint32_t rate) {
    const auto put32 = [](std::ofstream& out, std::uint32_t v) {
        const char bytes[] = {static_cast<char>(v), static_cast<char>(v >> 8),
                              static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
        out.write(bytes, 4);
    };
    const auto put16 = [](std::ofstream& out, std::uint16_t v) {
        const char bytes[] = {static_cast<char>(v), static_cast<char>(v >> 8)};
        out.write(bytes, 2);
    };
    const std::uint32_t samples = static_cast<std::uint32_t>(rate * seconds);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    put32(out, 36 + samples * 2);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, rate);
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i) {
        put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(
                       10000 * std::sin(2 * std::numbers::pi * kTone * i / rate))));
    }
}

double PowerAt(const std::vector<std::int16_t>& signal, int rate, double frequency) {
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / rate);
    double s1 = 0;
    double s2 = 0;
    for (std::int16_t x : signal) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) /
           static_cast<double>(signal.size() * signal.size());
}

// A UDP socket on a loopback port the system chose.
struct MediaSocket {
    MediaSocket() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~MediaSocket() { close(fd); }

    // The RTP payloads of `payloadType` received until `count` arrived or `timeout` passed.
    std::vector<std::vector<std::uint8_t>> Receive(int payloadType, std::size_t count,
                                                   std::chrono::milliseconds timeout) {
        std::vector<std::vector<std::uint8_t>> payloads;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (payloads.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, 200) != 1) {
                continue;
            }
            std::uint8_t packet[1500];
            const ssize_t n = recv(fd, packet, sizeof packet, 0);
            // RTP version 2 without CSRCs or extension: a 12-octet header (RFC 3550 5.1).
            if (n > 12 && (packet[0] & 0xC0) == 0x80 && (packet[0] & 0x1F) == 0 &&
                (packet[1] & 0x7F) == payloadType) {
                payloads.emplace_back(packet + 12, packet + n);
            }
        }
        return payloads;
    }

    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    std::uint16_t port = 0;
};

struct InteropCase {
    const char* encoding;
    int payloadType;
    int rate;
};

class AmrInteropTest : public ::testing::TestWithParam<InteropCase> {};

TEST_P(AmrInteropTest, OctetAlignedToneFromBaresipDecodes) {
    const InteropCase& c = GetParam();
    testsupport::TempDir dir;
    WriteToneWav(dir.Path() / "tone.wav", 6, static_cast<std::uint32_t>(c.rate));
    MediaSocket media;
    const std::uint16_t sippPort = testsupport::FreeLoopbackPort(testsupport::PortKind::Udp);
    const std::uint16_t baresipPort = testsupport::FreeLoopbackPort(testsupport::PortKind::Udp);
    {
        std::ofstream config(dir.Path() / "config");
        config << "poll_method epoll\n"
               << "sip_listen 127.0.0.1:" << baresipPort << "\n"
               << "net_interface 127.0.0.1\n"
               << "audio_player alsa,null\naudio_alert alsa,null\n"
               << "audio_source aufile," << (dir.Path() / "tone.wav").string() << "\n"
               << "module_path /usr/lib/baresip/modules\n"
               << "module amr.so\nmodule aufile.so\nmodule alsa.so\n"
               << "module_app account.so\nmodule_app menu.so\n";
        std::ofstream(dir.Path() / "accounts") << "<sip:alice@127.0.0.1>;regint=0\n";
        std::ofstream(dir.Path() / "contacts");
    }

    testsupport::ChildProcess sipp(
        {.argv = {"sipp",      "-sf",       AMR_SIPP_DIR "/amr_octet_aligned_uas.xml",
                  "-t",        "u1",        "-i",
                  "127.0.0.1", "-p",        std::to_string(sippPort),
                  "-key",      "mediaport", std::to_string(media.port),
                  "-key",      "encoding",  c.encoding,
                  "-key",      "pt",        std::to_string(c.payloadType),
                  "-m",        "1",         "-nostdin",
                  "-timeout",  "30s"},
         .workingDirectory = dir.Path(),
         .logFile = dir.Path() / "sipp.log"});
    testsupport::ChildProcess baresip(
        {.argv = {"baresip", "-f", dir.Path().string(), "-e",
                  "/dial sip:bob@127.0.0.1:" + std::to_string(sippPort), "-t", "8"},
         .workingDirectory = dir.Path(),
         .logFile = dir.Path() / "baresip.log"});

    // Two seconds of 20 ms packets.
    const auto payloads = media.Receive(c.payloadType, 100, 20s);
    ASSERT_EQ(payloads.size(), 100u) << baresip.LogTail() << sipp.LogTail();

    std::unique_ptr<AudioDecoderAmrBase> decoder;
    if (c.rate == 16000) {
        decoder = std::make_unique<AudioDecoderAmrWb>();
    } else {
        decoder = std::make_unique<AudioDecoderAmr>();
    }
    decoder->SetOctetAligned(true);
    std::vector<std::int16_t> audio;
    std::vector<std::int16_t> frame(16 * 320);
    for (const auto& payload : payloads) {
        AudioDecoderAmrBase::SpeechType type{};
        const int n = decoder->Decode(payload.data(), payload.size(), c.rate,
                                      frame.size() * sizeof(std::int16_t), frame.data(), &type);
        ASSERT_GT(n, 0) << "payload of " << payload.size() << " octets refused";
        audio.insert(audio.end(), frame.begin(), frame.begin() + n);
    }
    audio.erase(audio.begin(), audio.begin() + c.rate / 4);
    const double tone = PowerAt(audio, c.rate, kTone);
    EXPECT_GT(tone, 50.0 * PowerAt(audio, c.rate, 2.7 * kTone));
    EXPECT_GT(tone, 50.0 * PowerAt(audio, c.rate, 0.45 * kTone));

    EXPECT_EQ(baresip.Wait(20s), 0) << baresip.LogTail();
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.LogTail();
}

INSTANTIATE_TEST_SUITE_P(Codecs, AmrInteropTest,
                         ::testing::Values(InteropCase{"AMR/8000", 98, 8000},
                                           InteropCase{"AMR-WB/16000", 97, 16000}),
                         [](const auto& info) {
                             return info.param.rate == 8000 ? "Amr" : "AmrWb";
                         });

}  // namespace
}  // namespace voe
