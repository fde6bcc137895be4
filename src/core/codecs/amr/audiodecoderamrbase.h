#pragma once

#include <cstddef>
#include <cstdint>

namespace voe {

class AmrVariant;
class ICodecModeRequestListener;

// The common part of the AMR and AMR-WB decoders: reads the RFC 4867 payload, passes a changed
// codec mode request on to the listener (the same call's encoder), and has the library decode
// each frame. Used by one engine channel on its playout path.
class AudioDecoderAmrBase {
public:
    enum SpeechType { kSpeech = 1, kComfortNoise = 2 };

    AudioDecoderAmrBase(const AudioDecoderAmrBase&) = delete;
    AudioDecoderAmrBase& operator=(const AudioDecoderAmrBase&) = delete;
    virtual ~AudioDecoderAmrBase() = default;

    // Decodes one payload into at most `max_decoded_bytes` of samples; returns the number of
    // samples written, or -1 for a payload that is malformed or does not fit.
    int Decode(const std::uint8_t* encoded, std::size_t encoded_len, int sample_rate_hz,
               std::size_t max_decoded_bytes, std::int16_t* decoded, SpeechType* speech_type);
    // Recreates the library state.
    virtual void Reset() = 0;
    // The samples the payload holds (20 ms per frame), or -1 for a malformed payload.
    int PacketDuration(const std::uint8_t* encoded, std::size_t encoded_len) const;
    std::size_t Channels() const { return 1; }

    void SetOctetAligned(bool octetAligned) { octetAligned_ = octetAligned; }
    bool OctetAligned() const { return octetAligned_; }
    // The listener (not owned) must outlive the decoder or be taken away first (nullptr).
    void SetModeRequestListener(ICodecModeRequestListener* listener) { listener_ = listener; }

protected:
    explicit AudioDecoderAmrBase(const AmrVariant& variant);

    int DecodeInternal(const std::uint8_t* encoded, std::size_t encoded_len, int sample_rate_hz,
                       std::int16_t* decoded, SpeechType* speech_type);
    // Decodes one storage-format frame (a header octet, then the frame) into one frame's samples.
    virtual void DecodeFrame(const std::uint8_t* storageFrame, std::int16_t* out) = 0;

private:
    const AmrVariant& variant_;
    bool octetAligned_ = false;
    ICodecModeRequestListener* listener_ = nullptr;
    int lastCmr_;
};

}  // namespace voe
