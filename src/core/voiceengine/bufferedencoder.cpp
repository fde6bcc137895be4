#include "voiceengine/bufferedencoder.h"

#include <algorithm>

namespace voe {

BufferedEncoder::BufferedEncoder(int sampleRateHz, int rtpRateHz, int payloadType,
                                 std::size_t framesPerPacket, int bitrate)
    : sampleRateHz_(sampleRateHz),
      rtpRateHz_(rtpRateHz),
      payloadType_(payloadType),
      framesPerPacket_(std::clamp<std::size_t>(framesPerPacket, 1, kMaxFramesPerPacket)),
      bitrate_(bitrate) {}

IAudioEncoder::EncodedInfo BufferedEncoder::EncodeInternal(std::uint32_t rtp_timestamp,
                                                           const std::int16_t* audio,
                                                           std::size_t max_encoded_bytes,
                                                           std::uint8_t* encoded) {
    const auto frame = static_cast<std::size_t>(sampleRateHz_ / 100);
    if (filled_ == 0) {
        firstTimestamp_ = rtp_timestamp;
    }
    std::copy_n(audio, frame, buffer_.data() + filled_);
    filled_ += frame;
    if (filled_ < frame * framesPerPacket_) {
        return {};
    }
    EncodedInfo info;
    info.encoded_bytes = EncodePacket(buffer_.data(), filled_, max_encoded_bytes, encoded);
    info.encoded_timestamp = firstTimestamp_;
    info.payload_type = payloadType_;
    info.speech = true;
    filled_ = 0;
    return info;
}

}  // namespace voe
