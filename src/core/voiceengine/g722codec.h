#pragma once

#include "voiceengine/bufferedencoder.h"
#include "voiceengine/iaudiodecoder.h"

struct g722_encode_state_s;
struct g722_decode_state_s;

namespace voe {

// G.722 at 64 kbit/s on spandsp: 16000 Hz audio, 8000 Hz RTP clock (RFC 3551 section 4.5.2).
class G722Encoder final : public BufferedEncoder {
public:
    G722Encoder(int payloadType, std::size_t framesPerPacket);
    ~G722Encoder() override;
    std::size_t MaxEncodedBytes() const override { return 80 * Max10MsFramesInAPacket(); }
    void Reset() override;

private:
    std::size_t EncodePacket(const std::int16_t* samples, std::size_t count, std::size_t maxBytes,
                             std::uint8_t* out) override;
    g722_encode_state_s* state_;
};

class G722Decoder final : public IAudioDecoder {
public:
    G722Decoder();
    ~G722Decoder() override;
    void Reset() override;
    int PacketDuration(const std::uint8_t*, std::size_t len) const override {
        return static_cast<int>(2 * len);
    }
    std::size_t Channels() const override { return 1; }

protected:
    int DecodeInternal(const std::uint8_t* encoded, std::size_t len, int, std::int16_t* decoded,
                       SpeechType* speechType) override;

private:
    g722_decode_state_s* state_;
};

}  // namespace voe
