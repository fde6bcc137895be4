#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "voiceengine/audiolevel.h"
#include "voiceengine/comfortnoise.h"
#include "voiceengine/commontypes.h"
#include "voiceengine/iaudiodecoder.h"
#include "voiceengine/jitterbuffer.h"
#include "voiceengine/receivestatistics.h"
#include "voiceengine/resampler.h"
#include "voiceengine/rtcppacket.h"
#include "voiceengine/waveformplc.h"

namespace voe {

struct RtpHeader;
class IEncryption;
class ITelephoneEventObserver;

// The receive half of one channel:
//
//   packet (transport thread) -> external decryption -> RTP checks -> statistics
//       -> telephone events (observer) | jitter buffer (speexdsp)
//   playout pull (device thread) -> jitter buffer -> decoder | loss concealment | comfort noise
//       -> resample to the device rate -> 10 ms frame
//
// Its own receive lock serialises the transport thread, the playout thread and configuration
// from the engine thread; neither side allocates under it.
class ChannelReceiver {
public:
    explicit ChannelReceiver(int channel);
    ~ChannelReceiver();
    ChannelReceiver(const ChannelReceiver&) = delete;
    ChannelReceiver& operator=(const ChannelReceiver&) = delete;

    // ---- engine thread ----
    // Makes our decoders for every listed codec at its default payload type.
    void Configure(int playoutRateHz);
    // -1 when the codec is not listed.
    int SetPayloadType(const CodecInst& codec);
    int PayloadTypeOf(const CodecInst& codec) const;
    // A null decoder removes the payload type.
    int SetExternalDecoder(int payloadType, IAudioDecoder* decoder, int sampleRateHz);
    void SetObserver(ITelephoneEventObserver* observer);
    void SetEncryption(IEncryption* encryption);
    void SetReceiving(bool receiving);
    bool Receiving() const { return receiving_.load(std::memory_order_relaxed); }
    void FillStatistics(CallStatistics& stats);
    // Our reception report about the peer's stream; false before a stream was accepted.
    bool FillReportBlock(rtcp::ReportBlock& block);
    // RTP timestamp of the last packet played out.
    std::uint32_t PlayoutTimestamp() const;
    bool RemoteSsrc(std::uint32_t& ssrc);

    // ---- network thread ----
    void OnRtpPacket(const std::uint8_t* data, std::size_t length);
    // Checks and decrypts an RTCP packet and reads its report; false for one to drop.
    bool ReadRtcpPacket(const std::uint8_t* data, std::size_t length, rtcp::Report& report);

    // ---- playout thread ----
    // Adds 10 ms of decoded audio at `rateHz` into `mix`.
    void MixPlayout(std::int32_t* mix, std::size_t count, int rateHz);

private:
    static constexpr int kMaxDecoders = 12;
    static constexpr std::size_t kDecodeCapacity = 48000 / 1000 * 120 * 2;
    static constexpr std::size_t kOutCapacity = 48000 / 1000 * 120 * 2 + 960;

    enum class Kind : std::uint8_t { kNone, kSpeech, kComfortNoise, kTelephoneEvent };
    struct PayloadEntry {
        Kind kind = Kind::kNone;
        std::int8_t decoder = -1;
        int rtpClockHz = 0;
    };
    struct DecoderSlot {
        std::unique_ptr<IAudioDecoder> owned;
        IAudioDecoder* decoder = nullptr;
        int rateHz = 0;
        int rtpClockHz = 0;
        bool external = false;
        Resampler resampler;  // to the playout rate
    };

    // Under mutex_.
    bool AcceptNewSource(const RtpHeader& header);
    void Restart(std::uint32_t ssrc);
    void HandleEvent(const std::uint8_t* payload, std::size_t length, std::uint32_t timestamp);
    void Refill(std::size_t wanted);
    std::size_t DecodePacket(const JitterBuffer::Packet& packet, int& rateHz);
    std::size_t Conceal(std::uint32_t span, int& rateHz);
    void Append(const std::int16_t* samples, std::size_t count, int rateHz);
    std::uint32_t ArrivalUnits(int rtpClockHz) const;

    const int channel_;
    mutable std::mutex mutex_;
    std::atomic<bool> receiving_{false};
    IEncryption* encryption_ = nullptr;
    ITelephoneEventObserver* observer_ = nullptr;
    int playoutRateHz_ = 16000;

    std::array<PayloadEntry, 128> payloads_{};
    std::array<DecoderSlot, kMaxDecoders> decoders_{};
    int decoderCount_ = 0;

    ReceiveStatistics statistics_;
    JitterBuffer jitter_;
    bool haveStream_ = false;
    std::uint32_t playoutTimestamp_ = 0;
    std::uint32_t ssrc_ = 0;
    std::uint32_t candidateSsrc_ = 0;
    std::uint16_t candidateSequence_ = 0;
    int streamClockHz_ = 8000;
    std::uint32_t lastSpan_ = 160;
    int lastDecoder_ = -1;
    bool comfortNoise_ = false;
    ComfortNoiseGenerator noise_;
    WaveformPlc plc_;
    Resampler noiseResampler_;

    bool eventSeen_ = false;
    std::uint32_t eventTimestamp_ = 0;
    bool eventEnded_ = false;

    std::array<std::uint8_t, JitterBuffer::kMaxPayload + 64> received_{};
    std::array<std::uint8_t, JitterBuffer::kMaxPayload + 128> decrypted_{};
    std::array<std::int16_t, kDecodeCapacity> decoded_{};
    std::array<std::int16_t, kOutCapacity> out_{};
    std::size_t outCount_ = 0;
    std::atomic<std::uint32_t> dropped_{0};
};

}  // namespace voe
