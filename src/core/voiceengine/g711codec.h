#pragma once

#include "voiceengine/bufferedencoder.h"
#include "voiceengine/iaudiodecoder.h"

namespace voe {

enum class G711Law { kUlaw, kAlaw };

// G.711 at 8000 Hz (RFC 3551 PCMU/PCMA): one byte per sample.
class G711Encoder final : public BufferedEncoder {
public:
    G711Encoder(G711Law law, int payloadType, std::size_t framesPerPacket);
    std::size_t MaxEncodedBytes() const override { return 80 * Max10MsFramesInAPacket(); }

private:
    std::size_t EncodePacket(const std::int16_t* samples, std::size_t count, std::size_t maxBytes,
                             std::uint8_t* out) override;
    const G711Law law_;
};

class G711Decoder final : public IAudioDecoder {
public:
    explicit G711Decoder(G711Law law) : law_(law) {}
    void Reset() override {}
    int PacketDuration(const std::uint8_t*, std::size_t len) const override {
        return static_cast<int>(len);
    }
    std::size_t Channels() const override { return 1; }

protected:
    int DecodeInternal(const std::uint8_t* encoded, std::size_t len, int, std::int16_t* decoded,
                       SpeechType* speechType) override;

private:
    const G711Law law_;
};

}  // namespace voe
