#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "voiceengine/commontypes.h"
#include "voiceengine/dtmftonegenerator.h"
#include "voiceengine/resampler.h"
#include "voiceengine/rtcppacket.h"

namespace voe {

class IAudioEncoder;
class IEncryption;
class ITransport;

// The send half of one channel:
//
//   capture frame (device rate) -> resample -> mute -> [DTMF event | VAD/CN | encoder]
//       -> RTP header (RFC 3550) -> external encryption -> external transport
//
// Configured on the engine thread; ProcessFrame runs on the engine's send worker thread. The
// send lock serialises the two: configuration swaps objects made beforehand and never allocates
// or frees under it, and after a setter returns the worker uses only the new value (so a
// transport or encryption deregistered is never called again).
class ChannelSender {
public:
    ChannelSender(int channel, std::uint32_t ssrc, std::uint16_t firstSequence,
                  std::uint32_t firstTimestamp);
    ~ChannelSender();
    ChannelSender(const ChannelSender&) = delete;
    ChannelSender& operator=(const ChannelSender&) = delete;

    // ---- engine thread ----
    // An encoder of ours made from a listed codec (owned), or an external one (not owned).
    void SetEncoder(std::unique_ptr<IAudioEncoder> owned, IAudioEncoder* external,
                    const CodecInst& codec, int captureRateHz);
    bool HasEncoder() const;
    CodecInst SendCodec() const;
    void SetCnPayloadType(int rtpClockHz, int payloadType);
    void SetVad(bool enable);
    void SetTelephoneEventPayloadType(std::uint8_t type);
    std::uint8_t TelephoneEventPayloadType() const;
    // False while an earlier event is still going out.
    bool QueueTelephoneEvent(int event, int lengthMs, int attenuationDb);
    // An in-band DTMF tone in place of the captured audio; false while one still sounds or for
    // an event without a tone.
    bool QueueInbandTone(int event, int lengthMs, int attenuationDb);
    void SetTransport(ITransport* transport);
    bool HasTransport() const;
    void SetEncryption(IEncryption* encryption);
    void SetSending(bool sending);
    bool Sending() const { return sending_.load(std::memory_order_relaxed); }
    void SetMute(bool mute) { mute_.store(mute, std::memory_order_relaxed); }
    bool Mute() const { return mute_.load(std::memory_order_relaxed); }
    void SetSsrc(std::uint32_t ssrc);
    std::uint32_t Ssrc() const;
    void FillStatistics(CallStatistics& stats) const;
    // The sender information of an SR; false when we have sent no RTP (then an RR is due).
    bool FillSenderInfo(rtcp::SenderInfo& info) const;
    // An RTCP packet through the encryption to the transport (send worker).
    void SendRtcp(const std::uint8_t* data, std::size_t length);

    // ---- send worker thread ----
    void ProcessFrame(const std::int16_t* samples, std::size_t count, int sampleRateHz);

private:
    static constexpr std::size_t kMaxPacket = 1500;
    static constexpr std::size_t kFifo = 2048;

    struct Event {
        bool pending = false;
        bool active = false;
        int code = 0;
        int lengthMs = 0;
        int attenuationDb = 0;
        std::uint32_t timestamp = 0;
        std::uint32_t elapsed = 0;  // units of kTelephoneEventClockHz
        std::uint32_t length = 0;   // units of kTelephoneEventClockHz
        bool first = true;
    };

    // Under mutex_, on the worker.
    void EncodeFrame(const std::int16_t* frame, std::size_t count);
    void SendEventStep();
    void BeginEvent();
    void SendEventPacket(bool end, std::uint32_t duration);
    void EndEvent(std::uint32_t duration);
    void EndEventNow();
    void SendRtp(bool marker, std::uint8_t payloadType, std::uint32_t timestamp,
                 std::size_t payloadLength);
    bool IsSilent(const std::int16_t* frame, std::size_t count) const;
    int CnPayloadType() const;

    const int channel_;
    mutable std::mutex mutex_;
    std::unique_ptr<IAudioEncoder> ownedEncoder_;
    IAudioEncoder* encoder_ = nullptr;
    CodecInst codec_{};
    Resampler resampler_;
    int captureRateHz_ = 0;
    std::array<std::int16_t, kFifo> fifo_{};
    std::size_t fifoCount_ = 0;
    std::array<std::int16_t, 480> frame_{};
    DtmfToneGenerator inbandTone_;
    std::array<std::int16_t, 480> toneFrame_{};

    ITransport* transport_ = nullptr;
    IEncryption* encryption_ = nullptr;
    std::atomic<bool> sending_{false};
    std::atomic<bool> mute_{false};

    std::uint32_t ssrc_;
    std::uint16_t sequence_;
    std::uint32_t timestamp_;
    bool nextMarker_ = true;
    std::optional<std::chrono::steady_clock::time_point> stoppedAt_;  // when sending last stopped

    std::array<int, 4> cnPayloadTypes_{13, -1, -1, -1};  // 8000, 16000, 32000, 48000 Hz
    bool vad_ = false;
    int silentFrames_ = 0;
    int framesSinceSid_ = 0;
    bool inDtx_ = false;
    std::uint8_t lastSidLevel_ = 127;

    std::uint8_t eventPayloadType_ = 106;
    Event event_;

    std::array<std::uint8_t, kMaxPacket> packet_{};
    std::array<std::uint8_t, kMaxPacket + 64> protected_{};
    std::atomic<std::uint32_t> packetsSent_{0};
    std::atomic<std::uint64_t> bytesSent_{0};
};

}  // namespace voe
