// AMR and AMR-WB with a real peer, both ways: baresip (whose amr module speaks octet-aligned
// mode only) calls a SIPp server that answers AMR or AMR-WB octet-aligned with this test's UDP
// port as the media address. baresip sends a 440 Hz tone from a WAV file, which the test decodes
// with our decoder; the test sends a 600 Hz tone encoded and packed by our encoder, which
// baresip decodes into a WAV dump (its sndfile module).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "codecs/amr/audiodecoderamr.h"
#include "codecs/amr/audiodecoderamrwb.h"
#include "codecs/amr/audioencoderamr.h"
#include "codecs/amr/audioencoderamrwb.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/loopbackaddress.h"
#include "support/loopbackudpsocket.h"
#include "support/tempdir.h"
#include "tonesignal.h"

using namespace std::chrono_literals;

namespace voe {
namespace {

using amrtest::PowerAt;
using amrtest::Tone;

constexpr double kTone = 440.0;
constexpr double kOurTone = 600.0;
constexpr double kAmplitude = 10000.0;
// The Goertzel power of a whole-signal tone of kAmplitude is (kAmplitude / 2)^2; a tone that
// came through keeps at least a tenth of it, a wrongly unpacked one keeps nothing.
constexpr double kMinimumTonePower = 0.1 * (kAmplitude / 2) * (kAmplitude / 2);

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The 16-bit samples of a PCM WAV file (its "data" chunk).
std::vector<std::int16_t> ReadWavSamples(const std::filesystem::path& path) {
    const std::string bytes = ReadFile(path);
    const std::size_t data = bytes.find("data");
    if (data == std::string::npos || data + 8 > bytes.size()) {
        return {};
    }
    std::vector<std::int16_t> samples((bytes.size() - data - 8) / 2);
    std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 2);
    return samples;
}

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
    for (std::int16_t sample : Tone(static_cast<int>(rate), kTone, samples, kAmplitude)) {
        put16(out, static_cast<std::uint16_t>(sample));
    }
}

// A UDP socket on a loopback port the system chose.
struct MediaSocket {
    // The RTP payloads of `payloadType` received until `count` arrived or `timeout` passed.
    std::vector<std::vector<std::uint8_t>> Receive(int payloadType, std::size_t count,
                                                   std::chrono::milliseconds timeout) {
        std::vector<std::vector<std::uint8_t>> payloads;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (payloads.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{local.Fd(), POLLIN, 0};
            if (poll(&ready, 1, 200) != 1) {
                continue;
            }
            std::uint8_t packet[1500];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = recvfrom(local.Fd(), packet, sizeof packet, 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
            // RTP version 2 without CSRCs or extension: a 12-octet header (RFC 3550 5.1).
            if (n > 12 && (packet[0] & 0xC0) == 0x80 && (packet[0] & 0x1F) == 0 &&
                (packet[1] & 0x7F) == payloadType) {
                payloads.emplace_back(packet + 12, packet + n);
                peerPort = ntohs(from.sin_port);
            }
        }
        return payloads;
    }

    // Sends RTP packets to `port` on loopback, one every 20 ms as a live source does.
    void SendRtp(std::uint16_t to, int payloadType, AudioEncoderAmrBase& encoder,
                 const std::vector<std::int16_t>& audio) {
        sockaddr_in address = testsupport::LoopbackAddress(to);
        const std::size_t block = static_cast<std::size_t>(encoder.SampleRateHz() / 100);
        std::uint16_t sequence = 1;
        for (std::size_t at = 0; at + block <= audio.size(); at += block) {
            std::uint8_t packet[12 + 64] = {0x80, static_cast<std::uint8_t>(payloadType)};
            const auto info = encoder.EncodeInternal(static_cast<std::uint32_t>(at),
                                                     audio.data() + at, 64, packet + 12);
            if (info.encoded_bytes == 0) {
                continue;
            }
            packet[2] = static_cast<std::uint8_t>(sequence >> 8);
            packet[3] = static_cast<std::uint8_t>(sequence++);
            for (int i = 0; i < 4; ++i) {
                packet[4 + i] = static_cast<std::uint8_t>(info.encoded_timestamp >> (24 - 8 * i));
                packet[8 + i] = static_cast<std::uint8_t>(0x4D4D0001U >> (24 - 8 * i));
            }
            sendto(local.Fd(), packet, 12 + info.encoded_bytes, 0,
                   reinterpret_cast<sockaddr*>(&address), sizeof address);
            std::this_thread::sleep_for(20ms);
        }
    }

    testsupport::LoopbackUdpSocket local;
    // Where the peer's RTP came from: its own RTP port, as it sends symmetric RTP (RFC 4961).
    std::uint16_t peerPort = 0;
};

struct InteropCase {
    const char* encoding;
    int payloadType;
    int rate;
};

class AmrInteropTest : public ::testing::TestWithParam<InteropCase> {};

TEST_P(AmrInteropTest, OctetAlignedToneCrossesBothWays) {
    const InteropCase& c = GetParam();
    testsupport::TempDir dir;
    WriteToneWav(dir.Path() / "tone.wav", 6, static_cast<std::uint32_t>(c.rate));
    MediaSocket media;
    const std::uint16_t sippPort = testsupport::FreeLoopbackPort(testsupport::PortKind::Udp);
    const std::uint16_t baresipPort = testsupport::FreeLoopbackPortPair();
    {
        std::ofstream config(dir.Path() / "config");
        config << "poll_method epoll\n"
               << "sip_listen 127.0.0.1:" << baresipPort << "\n"
               << "net_interface 127.0.0.1\n"
               << "audio_player alsa,null\naudio_alert alsa,null\n"
               << "audio_source aufile," << (dir.Path() / "tone.wav").string() << "\n"
               << "module_path /usr/lib/baresip/modules\n"
               << "module amr.so\nmodule aufile.so\nmodule alsa.so\nmodule sndfile.so\n"
               << "snd_path " << dir.Path().string() << "\n"
               << "module_app account.so\nmodule_app menu.so\n";
        std::ofstream(dir.Path() / "accounts") << "<sip:alice@127.0.0.1>;regint=0\n";
        std::ofstream(dir.Path() / "contacts");
    }

    testsupport::ChildProcess sipp(
        {.argv = {"sipp",      "-sf",       AMR_SIPP_DIR "/amr_octet_aligned_uas.xml",
                  "-t",        "u1",        "-i",
                  "127.0.0.1", "-p",        std::to_string(sippPort),
                  "-key",      "mediaport", std::to_string(media.local.Port()),
                  "-key",      "encoding",  c.encoding,
                  "-key",      "pt",        std::to_string(c.payloadType),
                  "-m",        "1",         "-nostdin",
                  "-timeout",  "30s"},
         .workingDirectory = dir.Path(),
         .logFile = dir.Path() / "sipp.log"});
    testsupport::ChildProcess baresip(
        {.argv = {"baresip", "-f", dir.Path().string(), "-e",
                  "/dial sip:bob@127.0.0.1:" + std::to_string(sippPort), "-t", "12"},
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
        IAudioDecoder::SpeechType type{};
        const int n = decoder->Decode(payload.data(), payload.size(), c.rate,
                                      frame.size() * sizeof(std::int16_t), frame.data(), &type);
        ASSERT_GT(n, 0) << "payload of " << payload.size() << " octets refused";
        audio.insert(audio.end(), frame.begin(), frame.begin() + n);
    }
    audio.erase(audio.begin(), audio.begin() + c.rate / 4);
    const double tone = PowerAt(audio, c.rate, kTone);
    EXPECT_GT(tone, kMinimumTonePower);
    EXPECT_GT(tone, 50.0 * PowerAt(audio, c.rate, 2.7 * kTone));
    EXPECT_GT(tone, 50.0 * PowerAt(audio, c.rate, 0.45 * kTone));

    // Our tone the other way, two seconds of it.
    std::unique_ptr<AudioEncoderAmrBase> encoder;
    if (c.rate == 16000) {
        encoder = std::make_unique<AudioEncoderAmrWb>(c.payloadType);
    } else {
        encoder = std::make_unique<AudioEncoderAmr>(c.payloadType);
    }
    encoder->SetOctetAligned(true);
    media.SendRtp(media.peerPort, c.payloadType, *encoder,
                  Tone(c.rate, kOurTone, static_cast<std::size_t>(c.rate * 2), kAmplitude));

    EXPECT_EQ(baresip.Wait(30s), 0) << baresip.LogTail();
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.LogTail();

    std::vector<std::int16_t> heard;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("dump-") && name.ends_with("-dec.wav")) {
            heard = ReadWavSamples(entry.path());
        }
    }
    ASSERT_GT(heard.size(), static_cast<std::size_t>(c.rate)) << baresip.LogTail();
    const double ours = PowerAt(heard, c.rate, kOurTone);
    EXPECT_GT(ours, kMinimumTonePower) << baresip.LogTail();
    EXPECT_GT(ours, 20.0 * PowerAt(heard, c.rate, 2.3 * kOurTone)) << baresip.LogTail();
    EXPECT_GT(ours, 20.0 * PowerAt(heard, c.rate, kTone));
}

INSTANTIATE_TEST_SUITE_P(Codecs, AmrInteropTest,
                         ::testing::Values(InteropCase{"AMR/8000", 98, 8000},
                                           InteropCase{"AMR-WB/16000", 97, 16000}),
                         [](const auto& info) {
                             return info.param.rate == 8000 ? "Amr" : "AmrWb";
                         });

}  // namespace
}  // namespace voe
