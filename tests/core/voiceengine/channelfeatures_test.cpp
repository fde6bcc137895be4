// What rides on a channel besides the voice: RFC 4733 events, RFC 3389 comfort noise, the
// external encryption hook and external coders.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "testcall.h"
#include "voiceengine/iaudiodecoder.h"
#include "voiceengine/iaudioencoder.h"
#include "voiceengine/iencryption.h"
#include "voiceengine/itelephoneeventobserver.h"
#include "voiceengine/rtpheader.h"
#include "voiceengine/telephoneevent.h"

namespace voetest {
namespace {

using namespace std::chrono_literals;

struct EventLog final : voe::ITelephoneEventObserver {
    void OnReceivedTelephoneEventOutOfBand(int, int eventCode, bool endOfEvent) override {
        std::lock_guard lock(mutex);
        events.emplace_back(eventCode, endOfEvent);
    }
    std::mutex mutex;
    std::vector<std::pair<int, bool>> events;
};

TEST(TelephoneEvents, DigitsArriveAsEventsWithTheirEnds) {
    TestCall call;
    EventLog log;
    ASSERT_EQ(call.b->dtmf->RegisterTelephoneEventDetection(call.b->channel, log), 0);
    call.Start(call.a->Codec("PCMU", 8000));
    call.clock.Advance(200ms);
    for (int digit : {1, 5, 11}) {  // "1", "5", "#"
        ASSERT_EQ(call.a->dtmf->SendTelephoneEvent(call.a->channel, digit, true, 160, 10), 0);
        EXPECT_EQ(call.a->dtmf->SendTelephoneEvent(call.a->channel, 2, true, 160, 10), -1)
            << "one event at a time";
        call.clock.Advance(400ms);
    }
    const std::vector<std::pair<int, bool>> expected = {{1, false}, {1, true},   {5, false},
                                                        {5, true},  {11, false}, {11, true}};
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(call.b->dtmf->DeRegisterTelephoneEventDetection(call.b->channel), 0);
}

// A hold can stop the stream right after a key press: the digit, begun or not, still reaches the
// far end, whole, before the stream falls silent.
TEST(TelephoneEvents, ADigitTakenJustBeforeTheStreamStopsStillArrivesWithItsEnd) {
    struct Case {
        const char* name;
        std::chrono::milliseconds sentFor;
    } const cases[] = {{"not begun", 0ms}, {"half sent", 60ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestCall call;
        EventLog log;
        ASSERT_EQ(call.b->dtmf->RegisterTelephoneEventDetection(call.b->channel, log), 0);
        call.Start(call.a->Codec("PCMU", 8000));
        call.clock.Advance(200ms);
        ASSERT_EQ(call.a->dtmf->SendTelephoneEvent(call.a->channel, 5, true, 160, 10), 0);
        call.clock.Advance(c.sentFor);
        ASSERT_EQ(call.a->base->StopSend(call.a->channel), 0);
        call.clock.Advance(200ms);
        const std::vector<std::pair<int, bool>> expected = {{5, false}, {5, true}};
        EXPECT_EQ(log.events, expected);
        // Sending again starts afresh: the next digit is taken and arrives as well.
        ASSERT_EQ(call.a->base->StartSend(call.a->channel), 0);
        ASSERT_EQ(call.a->dtmf->SendTelephoneEvent(call.a->channel, 7, true, 160, 10), 0);
        call.clock.Advance(400ms);
        EXPECT_EQ(log.events.size(), 4u);
        EXPECT_EQ(call.b->dtmf->DeRegisterTelephoneEventDetection(call.b->channel), 0);
    }
}

// Durations count in the clock telephone-event is offered with (8000 Hz) whatever the codec's
// clock; the timestamp stays on the stream's.
class TelephoneEventsOnTheWire : public ::testing::TestWithParam<std::pair<const char*, int>> {};

TEST_P(TelephoneEventsOnTheWire, FollowRfc4733) {
    TestCall call;
    call.Start(call.a->Codec(GetParam().first, GetParam().second));
    ASSERT_EQ(call.a->dtmf->SetSendTelephoneEventPayloadType(call.a->channel, 101), 0);
    call.clock.Advance(100ms);
    ASSERT_EQ(call.a->dtmf->SendTelephoneEvent(call.a->channel, 9, true, 200, 12), 0);
    call.clock.Advance(400ms);

    std::vector<voe::TelephoneEventPayload> events;
    std::vector<voe::RtpHeader> headers;
    for (const auto& p : call.transport->SentPackets()) {
        voe::RtpHeader h;
        ASSERT_TRUE(voe::RtpHeader::Parse(p.data(), p.size(), h));
        voe::TelephoneEventPayload e;
        if (h.payloadType == 101 && voe::TelephoneEventPayload::Read(p.data() + 12, 4, e)) {
            headers.push_back(h);
            events.push_back(e);
        }
    }
    ASSERT_GE(events.size(), 5u);
    EXPECT_TRUE(headers.front().marker) << "the first packet of an event is marked";
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].event, 9);
        EXPECT_EQ(events[i].volume, 12);
        EXPECT_EQ(headers[i].timestamp, headers.front().timestamp) << "one timestamp per event";
        if (i > 0) {
            EXPECT_FALSE(headers[i].marker);
            EXPECT_GE(events[i].duration, events[i - 1].duration);
        }
    }
    // The end packet goes out three times with the full duration (200 ms at 8000 Hz).
    for (std::size_t i = events.size() - 3; i < events.size(); ++i) {
        EXPECT_TRUE(events[i].end);
        EXPECT_EQ(events[i].duration, 1600);
    }
    EXPECT_FALSE(events[events.size() - 4].end);
}

INSTANTIATE_TEST_SUITE_P(Codecs, TelephoneEventsOnTheWire,
                         ::testing::Values(std::pair<const char*, int>{"PCMA", 8000},
                                           std::pair<const char*, int>{"opus", 48000}),
                         [](const auto& info) { return std::string(info.param.first); });

TEST(ComfortNoise, SilenceGoesOutAsSidFramesAndComesBackAsNoise) {
    TestCall call({}, 16000, 30.0);  // a tone far below -55 dBov counts as silence
    ASSERT_EQ(call.a->codec->SetVADStatus(call.a->channel, true), 0);
    call.Start(call.a->Codec("PCMU", 8000));
    const ToneCheck check = call.RunAndAnalyse(2000ms);

    int speech = 0;
    int sid = 0;
    for (const auto& p : call.transport->SentPackets()) {
        voe::RtpHeader h;
        ASSERT_TRUE(voe::RtpHeader::Parse(p.data(), p.size(), h));
        if (h.payloadType == 13) {
            ++sid;
            EXPECT_EQ(h.payloadLength, 1u);
            EXPECT_GT(p[12], 55) << "noise level in -dBov";
        } else {
            ++speech;
        }
    }
    EXPECT_LE(speech, 11) << "only the 200 ms before comfort noise starts";
    EXPECT_GE(sid, 2);
    EXPECT_LT(sid, 10);
    EXPECT_GT(check.totalRms, 3.0) << "comfort noise, not dead silence";
    EXPECT_LT(check.totalRms, 100.0);
}

// Flips every payload byte (a stand-in for SRTP that a test can see through) and records the
// threads it ran on.
struct FlipEncryption final : voe::IEncryption {
    void encrypt(int, unsigned char* in, unsigned char* out, int n, int* outLen) override {
        Flip(in, out, n, outLen);
        encrypts++;
        std::lock_guard lock(mutex);
        encryptThreads.push_back(std::this_thread::get_id());
    }
    void decrypt(int, unsigned char* in, unsigned char* out, int n, int* outLen) override {
        Flip(in, out, n, outLen);
        decrypts++;
    }
    void encrypt_rtcp(int, unsigned char* in, unsigned char* out, int n, int* outLen) override {
        Flip(in, out, n, outLen);
    }
    void decrypt_rtcp(int, unsigned char* in, unsigned char* out, int n, int* outLen) override {
        Flip(in, out, n, outLen);
    }
    static void Flip(unsigned char* in, unsigned char* out, int n, int* outLen) {
        for (int i = 0; i < n; ++i) {
            out[i] = i < 12 ? in[i] : static_cast<unsigned char>(~in[i]);
        }
        *outLen = n;
    }
    std::atomic<int> encrypts{0};
    std::atomic<int> decrypts{0};
    std::mutex mutex;
    std::vector<std::thread::id> encryptThreads;
};

TEST(ExternalEncryption, ProtectsEveryPacketOnTheEngineThreads) {
    TestCall call;
    FlipEncryption senderSide;
    FlipEncryption receiverSide;
    ASSERT_EQ(call.a->encryption->RegisterExternalEncryption(call.a->channel, senderSide), 0);
    ASSERT_EQ(call.b->encryption->RegisterExternalEncryption(call.b->channel, receiverSide), 0);
    call.Start(call.a->Codec("PCMU", 8000));
    const ToneCheck check = call.RunAndAnalyse(2000ms);

    EXPECT_GT(check.Purity(), 0.97);
    const auto sent = call.transport->SentPackets();
    EXPECT_EQ(senderSide.encrypts.load(), static_cast<int>(sent.size()));
    EXPECT_GE(receiverSide.decrypts.load(), static_cast<int>(sent.size()) - 3);
    for (auto id : senderSide.encryptThreads) {
        EXPECT_NE(id, std::this_thread::get_id()) << "encrypted on the send worker";
    }

    ASSERT_EQ(call.a->encryption->DeRegisterExternalEncryption(call.a->channel), 0);
    const int before = senderSide.encrypts.load();
    call.clock.Advance(200ms);
    EXPECT_EQ(senderSide.encrypts.load(), before) << "never called after deregistration";
}

// 16-bit linear PCM at 16000 Hz in 20 ms packets: an external coder pair like the AMR ones.
class L16Encoder final : public voe::IAudioEncoder {
public:
    std::size_t MaxEncodedBytes() const override { return 640; }
    int SampleRateHz() const override { return 16000; }
    std::size_t NumChannels() const override { return 1; }
    std::size_t Num10MsFramesInNextPacket() const override { return 2; }
    std::size_t Max10MsFramesInAPacket() const override { return 2; }
    int GetTargetBitrate() const override { return 256000; }
    EncodedInfo EncodeInternal(std::uint32_t ts, const std::int16_t* audio, std::size_t max,
                               std::uint8_t* out) override {
        if (frames_ == 0) {
            first_ = ts;
        }
        for (int i = 0; i < 160; ++i) {
            buffer_[frames_ * 320 + 2 * i] = static_cast<std::uint8_t>(audio[i] >> 8);
            buffer_[frames_ * 320 + 2 * i + 1] = static_cast<std::uint8_t>(audio[i]);
        }
        if (++frames_ < 2) {
            return {};
        }
        frames_ = 0;
        EncodedInfo info;
        if (max < 640) {
            return info;
        }
        std::copy_n(buffer_, 640, out);
        info.encoded_bytes = 640;
        info.encoded_timestamp = first_;
        info.payload_type = 118;
        ++packets;
        return info;
    }
    void Reset() override { frames_ = 0; }
    int packets = 0;

private:
    std::uint8_t buffer_[640] = {};
    std::size_t frames_ = 0;
    std::uint32_t first_ = 0;
};

class L16Decoder final : public voe::IAudioDecoder {
public:
    void Reset() override {}
    int PacketDuration(const std::uint8_t*, std::size_t len) const override {
        return static_cast<int>(len / 2);
    }
    std::size_t Channels() const override { return 1; }
    int decoded = 0;

protected:
    int DecodeInternal(const std::uint8_t* in, std::size_t len, int, std::int16_t* out,
                       SpeechType* type) override {
        for (std::size_t i = 0; i < len / 2; ++i) {
            out[i] = static_cast<std::int16_t>(in[2 * i] << 8 | in[2 * i + 1]);
        }
        *type = kSpeech;
        ++decoded;
        return static_cast<int>(len / 2);
    }
};

TEST(ExternalCoders, CarryTheToneOnTheirPayloadType) {
    TestCall call;
    L16Encoder encoder;
    L16Decoder decoder;
    ASSERT_EQ(call.a->codec->SetExternalSendCodec(call.a->channel, 118, &encoder), 0);
    ASSERT_EQ(call.b->codec->SetExternalReceiveCodec(call.b->channel, 118, &decoder, 16000), 0);
    ASSERT_EQ(call.a->base->StartSend(call.a->channel), 0);
    ASSERT_EQ(call.b->base->StartReceive(call.b->channel), 0);
    ASSERT_EQ(call.b->base->StartPlayout(call.b->channel), 0);
    const ToneCheck check = call.RunAndAnalyse(2000ms);

    EXPECT_GT(check.Purity(), 0.99);
    EXPECT_LT(std::abs(20 * std::log10(check.toneRms / (TestCall::kAmplitude / std::sqrt(2.0)))),
              0.5);
    EXPECT_GE(encoder.packets, 95);
    EXPECT_GE(decoder.decoded, 90);
    for (const auto& p : call.transport->SentPackets()) {
        EXPECT_EQ(p[1] & 0x7F, 118);
    }
    call.a->base->StopSend(call.a->channel);
    EXPECT_EQ(call.a->codec->SetExternalSendCodec(call.a->channel, 118, nullptr), 0);
    EXPECT_EQ(call.b->codec->SetExternalReceiveCodec(call.b->channel, 118, nullptr, 0), 0);
}

}  // namespace
}  // namespace voetest
