#include "voiceengine/g722codec.h"

// spandsp headers need its basic types first.
#include <spandsp/telephony.h>

#include <spandsp/g722.h>

namespace voe {

G722Encoder::G722Encoder(int payloadType, std::size_t framesPerPacket)
    : BufferedEncoder(16000, 8000, payloadType, framesPerPacket, 64000),
      state_(g722_encode_init(nullptr, 64000, 0)) {}

G722Encoder::~G722Encoder() { g722_encode_free(state_); }

void G722Encoder::Reset() {
    BufferedEncoder::Reset();
    g722_encode_init(state_, 64000, 0);
}

std::size_t G722Encoder::EncodePacket(const std::int16_t* samples, std::size_t count,
                                      std::size_t maxBytes, std::uint8_t* out) {
    if (count / 2 > maxBytes) {
        return 0;
    }
    const int n = g722_encode(state_, out, samples, static_cast<int>(count));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

G722Decoder::G722Decoder() : state_(g722_decode_init(nullptr, 64000, 0)) {}

G722Decoder::~G722Decoder() { g722_decode_free(state_); }

void G722Decoder::Reset() { g722_decode_init(state_, 64000, 0); }

int G722Decoder::DecodeInternal(const std::uint8_t* encoded, std::size_t len, int,
                                std::int16_t* decoded, SpeechType* speechType) {
    *speechType = kSpeech;
    return g722_decode(state_, decoded, encoded, static_cast<int>(len));
}

}  // namespace voe
