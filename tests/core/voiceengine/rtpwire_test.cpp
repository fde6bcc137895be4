// The RTP we send, read back by an independent decoder: a call's packets leave over a real UDP
// socket on loopback in real time, tshark captures them and its RTP stream analysis must find one
// clean stream (sequence, timestamps, no loss, low jitter).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "enginepeer.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/runcommand.h"
#include "support/tempdir.h"
#include "support/waituntil.h"
#include "toneanalysis.h"
#include "voiceengine/itransport.h"
#include "voiceengine/realtimeaudioclock.h"

namespace voetest {
namespace {

using namespace std::chrono_literals;

// Sends the channel's RTP to a UDP port on 127.0.0.1 and its RTCP to the next port, where
// sockets of ours listen (so the kernel answers nothing back).
class UdpSender final : public voe::ITransport {
public:
    explicit UdpSender(std::uint16_t port) {
        sender_ = socket(AF_INET, SOCK_DGRAM, 0);
        for (int i = 0; i < 2; ++i) {
            to_[i].sin_family = AF_INET;
            to_[i].sin_port = htons(static_cast<std::uint16_t>(port + i));
            to_[i].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sinks_[i] = socket(AF_INET, SOCK_DGRAM, 0);
            if (bind(sinks_[i], reinterpret_cast<sockaddr*>(&to_[i]), sizeof(to_[i])) != 0) {
                ADD_FAILURE() << "cannot bind the sink port " << port + i;
            }
        }
    }
    ~UdpSender() override {
        close(sender_);
        close(sinks_[0]);
        close(sinks_[1]);
    }
    int SendPacket(int, const void* data, std::size_t len) override { return Send(0, data, len); }
    int SendRTCPPacket(int, const void* data, std::size_t len) override {
        return Send(1, data, len);
    }

private:
    int Send(int to, const void* data, std::size_t len) {
        return static_cast<int>(sendto(
            sender_, data, len, 0, reinterpret_cast<const sockaddr*>(&to_[to]), sizeof(to_[to])));
    }

    int sinks_[2] = {-1, -1};
    int sender_ = -1;
    sockaddr_in to_[2]{};
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct CodecOnWire {
    const char* name;
    int rateHz;
    const char* tsharkPayload;  // how tshark names the payload type
    std::uint32_t timestampStep;
};

// An even port whose successor is free too, for RTP and RTCP.
std::uint16_t FreePortPair() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const std::uint16_t port = testsupport::FreeLoopbackPort(testsupport::PortKind::Udp);
        const int probe = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in next{};
        next.sin_family = AF_INET;
        next.sin_port = htons(static_cast<std::uint16_t>(port + 1));
        next.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = bind(probe, reinterpret_cast<sockaddr*>(&next), sizeof(next)) == 0;
        close(probe);
        if (free && port < 65535) return port;
    }
    ADD_FAILURE() << "no free pair of UDP ports";
    return 0;
}

// Starts tshark on the loopback for UDP to `port` and waits until it captures.
std::unique_ptr<testsupport::ChildProcess> StartCapture(const std::filesystem::path& dir,
                                                        const std::string& filter,
                                                        const std::filesystem::path& capture) {
    auto tshark = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
        .argv = {"tshark", "-n", "-i", "lo", "-f", filter, "-w", capture.string()},
        .workingDirectory = dir,
        .logFile = dir / "tshark.log"});
    const bool capturing = testsupport::WaitUntil(
        [&] { return ReadFile(tshark->LogFile()).find("Capturing on") != std::string::npos; },
        60s);  // tshark loads its dissectors first: slow on a busy machine
    EXPECT_TRUE(capturing) << tshark->LogTail();
    return capturing ? std::move(tshark) : nullptr;
}

class RtpOnTheWire : public ::testing::TestWithParam<CodecOnWire> {};

TEST_P(RtpOnTheWire, PassesTsharksStreamAnalysis) {
    const auto& codec = GetParam();
    testsupport::TempDir dir;
    const auto tone = dir.Path() / "tone.wav";
    WriteToneWav(tone, 16000, 1000, 10000, 4.0);
    const std::uint16_t port = FreePortPair();
    const auto capture = dir.Path() / "rtp.pcapng";

    auto tshark = StartCapture(dir.Path(), "udp dst port " + std::to_string(port), capture);
    ASSERT_TRUE(tshark);

    std::uint32_t ssrc = 0;
    {
        voe::RealTimeAudioClock clock;
        EnginePeer a(clock, {.input = tone});
        UdpSender transport(port);
        ASSERT_EQ(a.network->RegisterExternalTransport(a.channel, transport), 0);
        ASSERT_EQ(a.codec->SetSendCodec(a.channel, a.Codec(codec.name, codec.rateHz)), 0);
        ASSERT_EQ(a.rtp->GetLocalSSRC(a.channel, ssrc), 0);
        ASSERT_EQ(a.base->StartSend(a.channel), 0);
        std::this_thread::sleep_for(3s);
        ASSERT_EQ(a.base->StopSend(a.channel), 0);
        a.network->DeRegisterExternalTransport(a.channel);
    }
    std::this_thread::sleep_for(500ms);  // let the capture see the last packets
    tshark->Terminate();

    const std::string decodeAs = "udp.port==" + std::to_string(port) + ",rtp";
    const auto streams = testsupport::RunCommand(
        {"tshark", "-n", "-r", capture.string(), "-d", decodeAs, "-q", "-z", "rtp,streams"},
        {.timeout = 60s});
    ASSERT_TRUE(streams.Succeeded()) << streams.errors;
    RecordProperty("tshark", streams.output);

    // One stream line: addresses, ports, SSRC, payload, packets, lost, max delta, jitters.
    std::istringstream lines(streams.output);
    std::string line;
    char ssrcText[16];
    std::snprintf(ssrcText, sizeof(ssrcText), "0x%08X", ssrc);
    int found = 0;
    while (std::getline(lines, line)) {
        if (line.find(ssrcText) == std::string::npos) {
            continue;
        }
        ++found;
        EXPECT_NE(line.find(codec.tsharkPayload), std::string::npos) << line;
        EXPECT_NE(line.find(" 0 (0.0%)"), std::string::npos) << "no loss: " << line;
        EXPECT_EQ(line.find(" X"), std::string::npos) << "tshark saw a problem: " << line;
        // The last column is the largest interarrival jitter (RFC 3550 A.8); tshark knows the
        // clock of static payload types only (-1 otherwise). Loose: CI machines are loaded.
        const double maxJitterMs = std::stod(line.substr(line.find_last_of(' ', line.size() - 2)));
        EXPECT_LT(maxJitterMs, 40.0) << line;
    }
    EXPECT_EQ(found, 1) << streams.output;

    // Sequence numbers step by one and timestamps by one packet's worth.
    const auto fields = testsupport::RunCommand(
        {"tshark", "-n", "-r", capture.string(), "-d", decodeAs, "-T", "fields", "-e", "rtp.seq",
         "-e", "rtp.timestamp", "-e", "rtp.ssrc"},
        {.timeout = 60s});
    ASSERT_TRUE(fields.Succeeded()) << fields.errors;
    std::istringstream rows(fields.output);
    long seq = -1, ts = -1, lastSeq = -1, lastTs = -1;
    std::string ssrcField;
    int packets = 0;
    while (rows >> seq >> ts >> ssrcField) {
        if (lastSeq >= 0) {
            EXPECT_EQ((lastSeq + 1) & 0xFFFF, seq);
            EXPECT_EQ((lastTs + codec.timestampStep) & 0xFFFFFFFFL, ts);
        }
        lastSeq = seq;
        lastTs = ts;
        ++packets;
    }
    EXPECT_GE(packets, 100) << "3 s of 20 ms packets (150), a busy machine may lose a few ticks";
}

INSTANTIATE_TEST_SUITE_P(Codecs, RtpOnTheWire,
                         ::testing::Values(CodecOnWire{"PCMU", 8000, "g711U", 160},
                                           CodecOnWire{"G722", 16000, "g722", 160},
                                           CodecOnWire{"opus", 48000, "120", 960}),
                         [](const auto& info) { return std::string(info.param.name); });

// Our RTCP read by tshark's decoder: SRs with our SSRC and packet count, each followed by an SDES
// with the CNAME, nothing malformed.
TEST(RtcpOnTheWire, SenderReportsDecodeInTshark) {
    testsupport::TempDir dir;
    const auto tone = dir.Path() / "tone.wav";
    WriteToneWav(tone, 16000, 1000, 10000, 10.0);
    const std::uint16_t port = FreePortPair();
    const auto capture = dir.Path() / "rtcp.pcapng";
    auto tshark = StartCapture(dir.Path(), "udp dst port " + std::to_string(port + 1), capture);
    ASSERT_TRUE(tshark);

    std::uint32_t ssrc = 0;
    {
        voe::RealTimeAudioClock clock;
        EnginePeer a(clock, {.input = tone});
        UdpSender transport(port);
        ASSERT_EQ(a.network->RegisterExternalTransport(a.channel, transport), 0);
        ASSERT_EQ(a.rtp->SetRTCPStatus(a.channel, true), 0);
        ASSERT_EQ(a.rtp->GetLocalSSRC(a.channel, ssrc), 0);
        ASSERT_EQ(a.base->StartSend(a.channel), 0);
        // The first report goes within 3.75 s of sending, the next within 7.5 s more.
        std::this_thread::sleep_for(6s);
        ASSERT_EQ(a.base->StopSend(a.channel), 0);
        a.network->DeRegisterExternalTransport(a.channel);
    }
    std::this_thread::sleep_for(500ms);
    tshark->Terminate();

    const auto fields =
        testsupport::RunCommand({"tshark", "-n",
                                 "-r",     capture.string(),
                                 "-d",     "udp.port==" + std::to_string(port + 1) + ",rtcp",
                                 "-T",     "fields",
                                 "-E",     "separator=;",
                                 "-e",     "rtcp.pt",
                                 "-e",     "rtcp.senderssrc",
                                 "-e",     "rtcp.sender.packetcount",
                                 "-e",     "rtcp.sdes.text",
                                 "-e",     "_ws.malformed"},
                                {.timeout = 60s});
    ASSERT_TRUE(fields.Succeeded()) << fields.errors;
    RecordProperty("tshark", fields.output);
    char ssrcText[16];
    std::snprintf(ssrcText, sizeof(ssrcText), "0x%08x", ssrc);
    std::istringstream rows(fields.output);
    std::string row;
    int reports = 0;
    while (std::getline(rows, row)) {
        ++reports;
        EXPECT_EQ(row.rfind("200,202;", 0), 0u) << "an SR, then an SDES: " << row;
        EXPECT_NE(row.find(ssrcText), std::string::npos) << row;
        std::istringstream cells(row);
        std::string pt, sender, packets, cname, malformed;
        std::getline(cells, pt, ';');
        std::getline(cells, sender, ';');
        std::getline(cells, packets, ';');
        std::getline(cells, cname, ';');
        std::getline(cells, malformed, ';');
        EXPECT_GT(std::stol(packets.empty() ? "0" : packets), 0) << row;
        EXPECT_EQ(cname.size(), 16u) << row;
        EXPECT_TRUE(malformed.empty()) << row;
    }
    EXPECT_GE(reports, 1) << fields.output;
}

}  // namespace
}  // namespace voetest
