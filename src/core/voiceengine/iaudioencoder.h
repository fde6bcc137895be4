#pragma once

#include <cstddef>
#include <cstdint>

namespace voe {

// A speech encoder in 10 ms steps (the interface the AMR coders implement, and the
// one our own codecs implement too). A channel's send path calls it on the engine's send worker
// thread only; one encoder serves one channel.
class IAudioEncoder {
public:
    struct EncodedInfo {
        std::size_t encoded_bytes = 0;
        std::uint32_t encoded_timestamp = 0;
        int payload_type = 0;
        bool send_even_if_empty = false;
        bool speech = true;
    };
    enum class Application { kSpeech, kAudio };

    virtual ~IAudioEncoder() = default;

    virtual std::size_t MaxEncodedBytes() const = 0;
    virtual int SampleRateHz() const = 0;
    virtual std::size_t NumChannels() const = 0;
    // The RTP clock; G722 is the one codec whose clock (8000) differs from its rate (16000).
    virtual int RtpTimestampRateHz() const { return SampleRateHz(); }
    virtual std::size_t Num10MsFramesInNextPacket() const = 0;
    virtual std::size_t Max10MsFramesInAPacket() const = 0;
    virtual int GetTargetBitrate() const = 0;

    // Takes 10 ms of audio (SampleRateHz()/100 samples per channel, interleaved) stamped with the
    // RTP timestamp of its first sample. Returns an empty record (encoded_bytes 0) until a whole
    // packet is collected, then the packet's bytes written to `encoded` (at most
    // `max_encoded_bytes`) with the timestamp of its first 10 ms.
    EncodedInfo Encode(std::uint32_t rtp_timestamp, const std::int16_t* audio,
                       std::size_t num_samples_per_channel, std::size_t max_encoded_bytes,
                       std::uint8_t* encoded);
    virtual EncodedInfo EncodeInternal(std::uint32_t rtp_timestamp, const std::int16_t* audio,
                                       std::size_t max_encoded_bytes, std::uint8_t* encoded) = 0;
    // Drops a half-collected packet.
    virtual void Reset() = 0;

    virtual bool SetFec(bool enable) { return !enable; }
    virtual bool SetDtx(bool enable) { return !enable; }
    virtual bool SetApplication(Application) { return false; }
    virtual void SetMaxPlaybackRate(int /*frequency_hz*/) {}
    virtual void SetProjectedPacketLossRate(double /*fraction*/) {}
    virtual void SetTargetBitrate(int /*target_bps*/) {}
};

}  // namespace voe
