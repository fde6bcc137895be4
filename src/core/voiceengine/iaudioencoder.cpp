#include "voiceengine/iaudioencoder.h"

namespace voe {

IAudioEncoder::EncodedInfo IAudioEncoder::Encode(std::uint32_t rtp_timestamp,
                                                 const std::int16_t* audio,
                                                 std::size_t num_samples_per_channel,
                                                 std::size_t max_encoded_bytes,
                                                 std::uint8_t* encoded) {
    if (num_samples_per_channel != static_cast<std::size_t>(SampleRateHz() / 100)) {
        return {};
    }
    EncodedInfo info = EncodeInternal(rtp_timestamp, audio, max_encoded_bytes, encoded);
    if (info.encoded_bytes > max_encoded_bytes) {
        info.encoded_bytes = 0;
    }
    return info;
}

}  // namespace voe
