#pragma once

#include <cstddef>
#include <cstdint>

namespace voe {

// A speech decoder of whole RTP payloads (the interface the AMR coders implement,
// and the one our own codecs implement too). A channel's playout path calls it under the
// channel's receive lock; one decoder serves one channel.
class IAudioDecoder {
public:
    enum SpeechType { kSpeech = 1, kComfortNoise = 2 };
    static constexpr int kNotImplemented = -2;

    virtual ~IAudioDecoder() = default;

    // Decodes one payload into at most `max_decoded_bytes` of 16-bit samples (interleaved when
    // Channels() > 1); returns the number of samples written, or -1.
    int Decode(const std::uint8_t* encoded, std::size_t encoded_len, int sample_rate_hz,
               std::size_t max_decoded_bytes, std::int16_t* decoded, SpeechType* speech_type);

    virtual bool HasDecodePlc() const { return false; }
    // Conceals `num_frames` lost 10 ms frames; returns the number of samples written.
    virtual std::size_t DecodePlc(std::size_t /*num_frames*/, std::int16_t* /*decoded*/) {
        return 0;
    }
    virtual void Reset() = 0;
    // Samples per channel (at the decoder's rate) that the payload holds, or kNotImplemented.
    virtual int PacketDuration(const std::uint8_t* /*encoded*/, std::size_t /*encoded_len*/) const {
        return kNotImplemented;
    }
    virtual std::size_t Channels() const = 0;

protected:
    virtual int DecodeInternal(const std::uint8_t* encoded, std::size_t encoded_len,
                               int sample_rate_hz, std::int16_t* decoded,
                               SpeechType* speech_type) = 0;
};

}  // namespace voe
