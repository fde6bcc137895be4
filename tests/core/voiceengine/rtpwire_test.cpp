// The RTP we send, read back by an independent decoder: a call's packets leave over a real UDP
// socket on loopback in real time, tshark captures them and its RTP stream analysis must find one
// clean stream (sequence, timestamps, no loss, paced in real time).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "enginepeer.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/loopbackaddress.h"
#include "support/runcommand.h"
#include "support/tempdir.h"
#include "support/tsharkcapture.h"
#include "support/waituntil.h"
#include "toneanalysis.h"
#include "voiceengine/itransport.h"
#include "voiceengine/realtimeaudioclock.h"
#include "voiceengine/voenetwork.h"

namespace voetest {
namespace {

using namespace std::chrono_literals;

// Binds a UDP port pair on 127.0.0.1 (RTP, RTCP) so that the kernel answers nothing back to
// what arrives there; with an engine given, a thread hands what arrives to its channel, as a
// call's transport would.
class UdpSink {
public:
    explicit UdpSink(std::uint16_t port, voe::VoENetwork* to = nullptr, int channel = -1)
        : to_(to), channel_(channel) {
        for (int i = 0; i < 2; ++i) {
            sockaddr_in address =
                testsupport::LoopbackAddress(static_cast<std::uint16_t>(port + i));
            sockets_[i] = socket(AF_INET, SOCK_DGRAM, 0);
            if (bind(sockets_[i], reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
                ADD_FAILURE() << "cannot bind the sink port " << port + i;
            }
        }
        if (to_ != nullptr) receiver_ = std::thread([this] { Receive(); });
    }
    ~UdpSink() {
        Stop();
        close(sockets_[0]);
        close(sockets_[1]);
    }

    // Stops handing packets on; what arrived stays readable.
    void Stop() {
        stop_ = true;
        if (receiver_.joinable()) receiver_.join();
    }
    // The sequence numbers of the RTP packets the socket received, in order (after Stop).
    const std::vector<std::uint16_t>& RtpSequenceNumbers() const { return rtpSequenceNumbers_; }

private:
    void Receive() {
        std::uint8_t packet[1500];
        while (!stop_) {
            pollfd fds[2] = {{sockets_[0], POLLIN, 0}, {sockets_[1], POLLIN, 0}};
            if (poll(fds, 2, 50) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if ((fds[i].revents & POLLIN) == 0) continue;
                const ssize_t got = recv(sockets_[i], packet, sizeof(packet), 0);
                if (got <= 0) continue;
                const auto size = static_cast<std::size_t>(got);
                if (i == 0) {
                    if (size >= 4) rtpSequenceNumbers_.push_back((packet[2] << 8) | packet[3]);
                    to_->ReceivedRTPPacket(channel_, packet, size, voe::PacketTime());
                } else {
                    to_->ReceivedRTCPPacket(channel_, packet, size);
                }
            }
        }
    }

    voe::VoENetwork* const to_;
    const int channel_;
    int sockets_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::vector<std::uint16_t> rtpSequenceNumbers_;  // written by the receiving thread only
    std::thread receiver_;
};

// Sends the channel's RTP to a UDP port on 127.0.0.1 and its RTCP to the next port; the RTP
// packets whose index (from 0) `drop` names never leave.
class UdpSender final : public voe::ITransport {
public:
    explicit UdpSender(std::uint16_t port, std::function<bool(int)> drop = {})
        : drop_(std::move(drop)) {
        sender_ = socket(AF_INET, SOCK_DGRAM, 0);
        for (int i = 0; i < 2; ++i) {
            to_[i] = testsupport::LoopbackAddress(static_cast<std::uint16_t>(port + i));
        }
    }
    ~UdpSender() override { close(sender_); }
    int SendPacket(int, const void* data, std::size_t len) override {
        ++rtpPackets;
        if (drop_ && drop_(rtpPackets - 1)) {
            ++dropped;
            return static_cast<int>(len);
        }
        return Send(0, data, len);
    }
    int SendRTCPPacket(int, const void* data, std::size_t len) override {
        ++rtcpPackets;
        return Send(1, data, len);
    }
    std::atomic<int> rtpPackets{0};
    std::atomic<int> dropped{0};
    std::atomic<int> rtcpPackets{0};

private:
    int Send(int to, const void* data, std::size_t len) {
        return static_cast<int>(sendto(
            sender_, data, len, 0, reinterpret_cast<const sockaddr*>(&to_[to]), sizeof(to_[to])));
    }

    std::function<bool(int)> drop_;
    int sender_ = -1;
    sockaddr_in to_[2]{};
};

struct CodecOnWire {
    const char* name;
    int rateHz;
    const char* tsharkPayload;  // how tshark names the payload type
    std::uint32_t timestampStep;
};

// One engine sends `tone` in real time over UDP to a sink on `port` for `sending`, its channel
// prepared by `prepare` first; `ssrc` is set to the channel's SSRC.
void SendTone(const std::filesystem::path& tone, std::uint16_t port, std::chrono::seconds sending,
              std::uint32_t& ssrc, const std::function<void(EnginePeer&)>& prepare) {
    voe::RealTimeAudioClock clock;
    EnginePeer a(clock, {.input = tone});
    UdpSink sink(port);
    UdpSender transport(port);
    ASSERT_EQ(a.network->RegisterExternalTransport(a.channel, transport), 0);
    ASSERT_NO_FATAL_FAILURE(prepare(a));
    ASSERT_EQ(a.rtp->GetLocalSSRC(a.channel, ssrc), 0);
    ASSERT_EQ(a.base->StartSend(a.channel), 0);
    std::this_thread::sleep_for(sending);
    ASSERT_EQ(a.base->StopSend(a.channel), 0);
    a.network->DeRegisterExternalTransport(a.channel);
}

// Packets sent every 20 ms against absolute deadlines, as they arrive (seconds, in sequence).
// Timing is judged against what such a sender does on a busy machine, where its threads may wait
// for a core: a late wake delays packets, and then what was held back goes at once, the clock's
// ticks up to five periods behind (beyond that it drops them) and the send worker's queue of 32
// frames; so the stream never runs ahead of real time by more than that. As every wake aims at
// the next deadline rather than a period after the last wake, the typical gap stays one period
// however late single wakes come. A sender that paces too fast runs ahead by a growing margin; one
// too slow, or one whose lateness adds up, widens the typical gap.
void ExpectPacedInRealTime(const std::vector<double>& arrivals) {
    constexpr double kPeriod = 0.020;
    constexpr double kHeldBack = (5 + 16 + 1) * kPeriod;  // clock, queue, and a capture's wake
    // The most a packet came earlier, against its place in the stream, than one before it.
    double latestOffset = arrivals.front();
    double ahead = 0;
    for (std::size_t k = 0; k < arrivals.size(); ++k) {
        const double offset = arrivals[k] - static_cast<double>(k) * kPeriod;
        latestOffset = std::max(latestOffset, offset);
        ahead = std::max(ahead, latestOffset - offset);
    }
    ::testing::Test::RecordProperty("ahead_ms", static_cast<int>(ahead * 1000));
    EXPECT_LE(ahead, kHeldBack) << "the stream ran ahead of real time by " << ahead << " s";
    std::vector<double> gaps;
    for (std::size_t k = 1; k < arrivals.size(); ++k) gaps.push_back(arrivals[k] - arrivals[k - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const double typicalGap = gaps[gaps.size() / 2];
    ::testing::Test::RecordProperty("typical_gap_us", static_cast<int>(typicalGap * 1e6));
    EXPECT_NEAR(typicalGap, kPeriod, kPeriod / 5) << "the typical gap between packets";
}

class RtpOnTheWire : public ::testing::TestWithParam<CodecOnWire> {};

TEST_P(RtpOnTheWire, PassesTsharksStreamAnalysis) {
    const auto& codec = GetParam();
    testsupport::TempDir dir;
    const auto tone = dir.Path() / "tone.wav";
    WriteToneWav(tone, 16000, 1000, 10000, 4.0);
    const std::uint16_t port = testsupport::FreeLoopbackPortPair();
    const auto capture = dir.Path() / "rtp.pcapng";

    auto tshark = testsupport::StartTsharkCapture(dir.Path(),
                                                  "udp dst port " + std::to_string(port), capture);
    ASSERT_TRUE(tshark);

    std::uint32_t ssrc = 0;
    ASSERT_NO_FATAL_FAILURE(SendTone(tone, port, 3s, ssrc, [&](EnginePeer& a) {
        ASSERT_EQ(a.codec->SetSendCodec(a.channel, a.Codec(codec.name, codec.rateHz)), 0);
    }));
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
    }
    EXPECT_EQ(found, 1) << streams.output;

    // Sequence numbers step by one and timestamps by one packet's worth; the arrival times hold
    // the pacing.
    const auto fields = testsupport::RunCommand(
        {"tshark", "-n", "-r", capture.string(), "-d", decodeAs, "-T", "fields", "-e",
         "frame.time_relative", "-e", "rtp.seq", "-e", "rtp.timestamp", "-e", "rtp.ssrc"},
        {.timeout = 60s});
    ASSERT_TRUE(fields.Succeeded()) << fields.errors;
    std::istringstream rows(fields.output);
    double arrival = 0;
    long seq = -1, ts = -1, lastSeq = -1, lastTs = -1;
    std::string ssrcField;
    std::vector<double> arrivals;
    while (rows >> arrival >> seq >> ts >> ssrcField) {
        if (lastSeq >= 0) {
            EXPECT_EQ((lastSeq + 1) & 0xFFFF, seq);
            EXPECT_EQ((lastTs + codec.timestampStep) & 0xFFFFFFFFL, ts);
        }
        lastSeq = seq;
        lastTs = ts;
        arrivals.push_back(arrival);
    }
    ASSERT_GE(arrivals.size(), 50u) << "3 s of sending; a stalled sender drops a stall's packets";
    ExpectPacedInRealTime(arrivals);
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
    const std::uint16_t port = testsupport::FreeLoopbackPortPair();
    const auto capture = dir.Path() / "rtcp.pcapng";
    auto tshark = testsupport::StartTsharkCapture(
        dir.Path(), "udp dst port " + std::to_string(port + 1), capture);
    ASSERT_TRUE(tshark);

    std::uint32_t ssrc = 0;
    // The first report goes within 3.75 s of sending, the next within 7.5 s more.
    ASSERT_NO_FATAL_FAILURE(SendTone(tone, port, 6s, ssrc, [](EnginePeer& a) {
        ASSERT_EQ(a.rtp->SetRTCPStatus(a.channel, true), 0);
    }));
    std::this_thread::sleep_for(500ms);
    tshark->Terminate();

    const auto fields =
        testsupport::TsharkFields(capture, {"udp.port==" + std::to_string(port + 1) + ",rtcp"},
                                  {"rtcp.pt", "rtcp.senderssrc", "rtcp.sender.packetcount",
                                   "rtcp.sdes.text", "_ws.malformed"});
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

// Sequence numbers in arrival order, extended by the cycles counted from the first (RFC 3550
// A.1).
std::vector<std::int64_t> Extended(const std::vector<std::uint16_t>& sequenceNumbers) {
    std::vector<std::int64_t> extended;
    std::int64_t cycles = 0;
    for (const std::uint16_t seq : sequenceNumbers) {
        std::int64_t value = cycles + seq;
        if (!extended.empty() && value < extended.back() - 32768) {
            cycles += 65536;
            value += 65536;
        }
        extended.push_back(value);
    }
    return extended;
}

// The receiver's loss figures against independent counts: a stream that loses every tenth
// packet and a burst of five crosses real UDP; tshark captures what is sent to the receiver and
// the receiver's reports, and the receiving socket notes what it gets (a loaded kernel may drop
// a datagram that tshark saw: that one never reached the receiver either). For each report
// about the stream, the packets the socket got up to the report's extended highest sequence
// number give the cumulative loss and, since the report before, the fraction lost (RFC 3550
// A.3); after the stream ends, the last report's cumulative loss is the loss we injected and
// the kernel's drops, and tshark's RTP stream analysis finds the loss we injected.
TEST(RtcpOnTheWire, ReceiverReportLossMatchesTsharksCount) {
    testsupport::TempDir dir;
    const auto tone = dir.Path() / "tone.wav";
    WriteToneWav(tone, 16000, 1000, 10000, 20.0);
    const std::uint16_t port = testsupport::FreeLoopbackPortPair();  // the receiver's RTP and RTCP
    const std::uint16_t backPort =
        testsupport::FreeLoopbackPortPair();  // where the receiver's RTCP goes
    ASSERT_NE(port, backPort);
    const auto capture = dir.Path() / "loss.pcapng";
    auto tshark = testsupport::StartTsharkCapture(
        dir.Path(),
        "udp dst port " + std::to_string(port) + " or udp dst port " + std::to_string(backPort + 1),
        capture);
    ASSERT_TRUE(tshark);
    UdpSink back(backPort);
    ASSERT_TRUE(
        testsupport::WaitForTsharkCapture(capture, static_cast<std::uint16_t>(backPort + 1)));

    // No loss among the first packets: the receiver counts from the first packet it gets.
    const auto drop = [](int index) {
        return index >= 20 && (index % 10 == 3 || (index >= 300 && index < 305));
    };
    std::uint32_t ssrc = 0;
    int injected = 0;
    int sent = 0;  // RTP packets, dropped ones included
    std::vector<std::uint16_t> gotBySocket;
    {
        voe::RealTimeAudioClock clock;
        EnginePeer sender(clock, {.input = tone});
        EnginePeer receiver(clock, {});
        UdpSink atReceiver(port, receiver.network.get(), receiver.channel);
        UdpSender toReceiver(port, drop);
        UdpSender toSender(backPort);
        ASSERT_EQ(sender.network->RegisterExternalTransport(sender.channel, toReceiver), 0);
        ASSERT_EQ(receiver.network->RegisterExternalTransport(receiver.channel, toSender), 0);
        ASSERT_EQ(sender.codec->SetSendCodec(sender.channel, sender.Codec("PCMU", 8000)), 0);
        ASSERT_EQ(receiver.rtp->SetRTCPStatus(receiver.channel, true), 0);
        ASSERT_EQ(sender.rtp->GetLocalSSRC(sender.channel, ssrc), 0);
        ASSERT_EQ(receiver.base->StartReceive(receiver.channel), 0);
        ASSERT_EQ(sender.base->StartSend(sender.channel), 0);
        // Two reports while the stream runs (the first within 3.75 s, the next within 7.5 s
        // more), and 8 s of packets (20 ms each), past the burst.
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return toSender.rtcpPackets >= 2 && toReceiver.rtpPackets >= 400; }, 40s));
        ASSERT_EQ(sender.base->StopSend(sender.channel), 0);
        // One more after the stream ended: its counts are final.
        const int reportsBefore = toSender.rtcpPackets;
        EXPECT_TRUE(
            testsupport::WaitUntil([&] { return toSender.rtcpPackets > reportsBefore; }, 30s));
        sender.network->DeRegisterExternalTransport(sender.channel);
        receiver.network->DeRegisterExternalTransport(receiver.channel);
        injected = toReceiver.dropped;
        sent = toReceiver.rtpPackets;
        atReceiver.Stop();
        gotBySocket = atReceiver.RtpSequenceNumbers();
    }
    std::this_thread::sleep_for(500ms);
    tshark->Terminate();
    ASSERT_GT(injected, 10);

    const std::string rtp = "udp.port==" + std::to_string(port) + ",rtp";
    const std::string rtcp = "udp.port==" + std::to_string(backPort + 1) + ",rtcp";
    const auto fields =
        testsupport::TsharkFields(capture, {rtp, rtcp},
                                  {"rtp.seq", "rtcp.ssrc.identifier", "rtcp.ssrc.fraction",
                                   "rtcp.ssrc.cum_nr", "rtcp.ssrc.ext_high"});
    ASSERT_TRUE(fields.Succeeded()) << fields.errors;
    RecordProperty("tshark", fields.output);

    char ssrcText[16];
    std::snprintf(ssrcText, sizeof(ssrcText), "0x%08x", ssrc);
    std::vector<std::uint16_t> seenByTshark;
    struct Report {
        int fraction;
        std::int64_t cumulative;
        std::int64_t extendedHighest;
    };
    std::vector<Report> reports;
    std::istringstream rows(fields.output);
    std::string row;
    while (std::getline(rows, row)) {
        std::istringstream cells(row);
        std::string seq, identifier, fraction, cumulative, highest;
        std::getline(cells, seq, ';');
        std::getline(cells, identifier, ';');
        std::getline(cells, fraction, ';');
        std::getline(cells, cumulative, ';');
        std::getline(cells, highest, ';');
        if (!seq.empty()) {
            seenByTshark.push_back(static_cast<std::uint16_t>(std::stoul(seq)));
        } else if (identifier.rfind(ssrcText, 0) == 0) {  // the block, then the SDES chunk
            reports.push_back({std::stoi(fraction), std::stol(cumulative), std::stol(highest)});
        }
    }
    const std::vector<std::int64_t> captured = Extended(seenByTshark);
    const std::vector<std::int64_t> arrived = Extended(gotBySocket);
    ASSERT_GE(captured.size(), 350u);
    ASSERT_GE(arrived.size(), 350u);
    ASSERT_GE(reports.size(), 3u) << fields.output;

    // Packet i of the stream carries the first one's sequence number plus i (the capture has the
    // first: no loss among the first packets).
    std::set<std::int64_t> dropped;
    for (int i = 0; i < sent; ++i) {
        if (drop(i)) dropped.insert(captured.front() + i);
    }
    ASSERT_EQ(static_cast<int>(dropped.size()), injected);
    const std::set<std::int64_t> onTheWire(captured.begin(), captured.end());
    const std::set<std::int64_t> got(arrived.begin(), arrived.end());
    // The sequence numbers from `from` to `to` that `in` lacks and `among` holds (all if empty).
    const auto lacking = [](const std::set<std::int64_t>& in, std::int64_t from, std::int64_t to,
                            const std::set<std::int64_t>& among = {}) {
        std::int64_t count = 0;
        for (std::int64_t seq = from; seq <= to; ++seq) {
            if (in.count(seq) == 0 && (among.empty() || among.count(seq) == 1)) ++count;
        }
        return count;
    };
    // The wire lacks just the packets we dropped; the socket got nothing the wire did not carry,
    // and what it lacks beyond our drops the kernel dropped on the way.
    const std::int64_t droppedOnTheWire = lacking(onTheWire, captured.front(), captured.back());
    EXPECT_EQ(droppedOnTheWire, lacking(onTheWire, captured.front(), captured.back(), dropped));
    EXPECT_TRUE(std::includes(onTheWire.begin(), onTheWire.end(), got.begin(), got.end()))
        << "the socket got packets the capture did not see";
    const std::int64_t droppedForReceiver = lacking(onTheWire, arrived.front(), arrived.back());
    const std::int64_t kernelDrops =
        lacking(got, arrived.front(), arrived.back()) - droppedForReceiver;
    RecordProperty("kernel_drops", static_cast<int>(kernelDrops));

    // Both count sequence cycles from the first packet that arrived (RFC 3550 A.1).
    const auto arrivedUpTo = [&](std::int64_t highest) {
        return std::count_if(arrived.begin(), arrived.end(),
                             [&](std::int64_t s) { return s <= highest; });
    };
    const std::int64_t first = arrived.front();
    std::int64_t priorExpected = 0;
    std::int64_t priorReceived = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const Report& report = reports[i];
        const std::int64_t expected = report.extendedHighest - first + 1;
        const std::int64_t received = arrivedUpTo(report.extendedHighest);
        EXPECT_EQ(report.cumulative, expected - received) << "report " << i;
        const std::int64_t expectedInterval = expected - priorExpected;
        const std::int64_t lostInterval = expectedInterval - (received - priorReceived);
        const std::int64_t fraction =
            expectedInterval == 0 || lostInterval <= 0 ? 0 : (lostInterval << 8) / expectedInterval;
        EXPECT_EQ(report.fraction, fraction) << "report " << i;
        priorExpected = expected;
        priorReceived = received;
    }
    EXPECT_GT(reports.front().fraction, 0) << "the first report saw loss";
    EXPECT_EQ(reports.back().cumulative, droppedForReceiver + kernelDrops);
    EXPECT_EQ(reports.back().extendedHighest, arrived.back());

    // tshark's own count of the stream's loss.
    const auto streams = testsupport::RunCommand(
        {"tshark", "-n", "-r", capture.string(), "-d", rtp, "-q", "-z", "rtp,streams"},
        {.timeout = 60s});
    ASSERT_TRUE(streams.Succeeded()) << streams.errors;
    RecordProperty("tshark_streams", streams.output);
    std::snprintf(ssrcText, sizeof(ssrcText), "0x%08X", ssrc);
    const std::string lost = " " + std::to_string(droppedOnTheWire) + " (";
    int found = 0;
    std::istringstream lines(streams.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(ssrcText) == std::string::npos) continue;
        ++found;
        EXPECT_NE(line.find(lost), std::string::npos) << "tshark's lost count: " << line;
    }
    EXPECT_EQ(found, 1) << streams.output;
}

}  // namespace
}  // namespace voetest
