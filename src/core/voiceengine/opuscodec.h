#pragma once

#include "voiceengine/bufferedencoder.h"
#include "voiceengine/iaudiodecoder.h"

struct OpusEncoder;
struct OpusDecoder;

namespace voe {

// Opus on libopus (RFC 7587): mono speech at 48000 Hz, written in SDP as opus/48000/2. The
// decoder gives mono whatever the peer sends and conceals losses itself.
class OpusAudioEncoder final : public BufferedEncoder {
public:
    static constexpr int kDefaultBitrate = 32000;
    static constexpr int kComplexity = 5;

    OpusAudioEncoder(int payloadType, std::size_t framesPerPacket, int bitrate);
    ~OpusAudioEncoder() override;
    bool Valid() const { return encoder_ != nullptr; }
    std::size_t MaxEncodedBytes() const override { return 1275; }
    void Reset() override;
    void SetTargetBitrate(int bps) override;
    bool SetDtx(bool enable) override;
    bool SetFec(bool enable) override;
    void SetProjectedPacketLossRate(double fraction) override;

private:
    std::size_t EncodePacket(const std::int16_t* samples, std::size_t count, std::size_t maxBytes,
                             std::uint8_t* out) override;
    OpusEncoder* encoder_;
};

class OpusAudioDecoder final : public IAudioDecoder {
public:
    OpusAudioDecoder();
    ~OpusAudioDecoder() override;
    bool Valid() const { return decoder_ != nullptr; }
    void Reset() override;
    int PacketDuration(const std::uint8_t* encoded, std::size_t len) const override;
    std::size_t Channels() const override { return 1; }
    bool HasDecodePlc() const override { return true; }
    std::size_t DecodePlc(std::size_t numFrames, std::int16_t* decoded) override;

protected:
    int DecodeInternal(const std::uint8_t* encoded, std::size_t len, int, std::int16_t* decoded,
                       SpeechType* speechType) override;

private:
    OpusDecoder* decoder_;
};

}  // namespace voe
