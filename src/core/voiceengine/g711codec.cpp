#include "voiceengine/g711codec.h"

#include "voiceengine/g711.h"

namespace voe {

G711Encoder::G711Encoder(G711Law law, int payloadType, std::size_t framesPerPacket)
    : BufferedEncoder(8000, 8000, payloadType, framesPerPacket, 64000), law_(law) {}

std::size_t G711Encoder::EncodePacket(const std::int16_t* samples, std::size_t count,
                                      std::size_t maxBytes, std::uint8_t* out) {
    if (count > maxBytes) {
        return 0;
    }
    if (law_ == G711Law::kUlaw) {
        g711::EncodeUlaw(samples, count, out);
    } else {
        g711::EncodeAlaw(samples, count, out);
    }
    return count;
}

int G711Decoder::DecodeInternal(const std::uint8_t* encoded, std::size_t len, int,
                                std::int16_t* decoded, SpeechType* speechType) {
    if (law_ == G711Law::kUlaw) {
        g711::DecodeUlaw(encoded, len, decoded);
    } else {
        g711::DecodeAlaw(encoded, len, decoded);
    }
    *speechType = kSpeech;
    return static_cast<int>(len);
}

}  // namespace voe
