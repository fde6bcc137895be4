#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "voiceengine/iaudioencoder.h"

namespace voe {

// The common frame of our own encoders: collects 10 ms frames of mono audio until a packet's
// worth is there, then has the codec encode the whole packet. On the send worker thread only.
class BufferedEncoder : public IAudioEncoder {
public:
    static constexpr std::size_t kMaxFramesPerPacket = 12;  // 120 ms

    int SampleRateHz() const override { return sampleRateHz_; }
    std::size_t NumChannels() const override { return 1; }
    int RtpTimestampRateHz() const override { return rtpRateHz_; }
    std::size_t Num10MsFramesInNextPacket() const override { return framesPerPacket_; }
    std::size_t Max10MsFramesInAPacket() const override { return framesPerPacket_; }
    int GetTargetBitrate() const override { return bitrate_; }
    EncodedInfo EncodeInternal(std::uint32_t rtp_timestamp, const std::int16_t* audio,
                               std::size_t max_encoded_bytes, std::uint8_t* encoded) override;
    void Reset() override { filled_ = 0; }

protected:
    BufferedEncoder(int sampleRateHz, int rtpRateHz, int payloadType, std::size_t framesPerPacket,
                    int bitrate);

    // Encodes `count` samples (a whole packet); returns the payload size, 0 on failure.
    virtual std::size_t EncodePacket(const std::int16_t* samples, std::size_t count,
                                     std::size_t maxBytes, std::uint8_t* out) = 0;
    void SetBitrate(int bitrate) { bitrate_ = bitrate; }

private:
    const int sampleRateHz_;
    const int rtpRateHz_;
    const int payloadType_;
    const std::size_t framesPerPacket_;
    int bitrate_;
    std::array<std::int16_t, 48000 / 100 * kMaxFramesPerPacket> buffer_{};
    std::size_t filled_ = 0;
    std::uint32_t firstTimestamp_ = 0;
};

}  // namespace voe
