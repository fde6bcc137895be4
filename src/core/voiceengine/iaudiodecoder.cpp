#include "voiceengine/iaudiodecoder.h"

namespace voe {

int IAudioDecoder::Decode(const std::uint8_t* encoded, std::size_t encoded_len, int sample_rate_hz,
                          std::size_t max_decoded_bytes, std::int16_t* decoded,
                          SpeechType* speech_type) {
    const int duration = PacketDuration(encoded, encoded_len);
    if (duration >= 0 && static_cast<std::size_t>(duration) * Channels() * sizeof(std::int16_t) >
                             max_decoded_bytes) {
        return -1;
    }
    return DecodeInternal(encoded, encoded_len, sample_rate_hz, decoded, speech_type);
}

}  // namespace voe
