#pragma once

#include <cstddef>
#include <cstdint>

#include "voiceengine/iaudiodecoder.h"

namespace voe {

class AmrVariant;
class ICodecModeRequestListener;

// The common part of the AMR and AMR-WB decoders: reads the RFC 4867 payload, passes a changed
// codec mode request on to the listener (the same call's encoder), and has the library decode
// each frame. Used by one engine channel on its playout path.
class AudioDecoderAmrBase : public IAudioDecoder {
public:
    AudioDecoderAmrBase(const AudioDecoderAmrBase&) = delete;
    AudioDecoderAmrBase& operator=(const AudioDecoderAmrBase&) = delete;

    // Recreates the library state.
    void Reset() override = 0;
    // The samples the payload holds (20 ms per frame), or -1 for a malformed payload (which
    // Decode then refuses too).
    int PacketDuration(const std::uint8_t* encoded, std::size_t encoded_len) const override;
    std::size_t Channels() const override { return 1; }

    void SetOctetAligned(bool octetAligned) { octetAligned_ = octetAligned; }
    bool OctetAligned() const { return octetAligned_; }
    // The listener (not owned) must outlive the decoder or be taken away first (nullptr).
    void SetModeRequestListener(ICodecModeRequestListener* listener) { listener_ = listener; }

protected:
    explicit AudioDecoderAmrBase(const AmrVariant& variant);

    int DecodeInternal(const std::uint8_t* encoded, std::size_t encoded_len, int sample_rate_hz,
                       std::int16_t* decoded, SpeechType* speech_type) override;
    // Decodes one storage-format frame (a header octet, then the frame) into one frame's samples.
    virtual void DecodeFrame(const std::uint8_t* storageFrame, std::int16_t* out) = 0;

private:
    const AmrVariant& variant_;
    bool octetAligned_ = false;
    ICodecModeRequestListener* listener_ = nullptr;
    int lastCmr_;
};

}  // namespace voe
