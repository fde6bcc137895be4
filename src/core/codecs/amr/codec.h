#pragma once

namespace voe {
class AudioDecoderAmrBase;
class AudioEncoderAmrBase;
}  // namespace voe

namespace mdl {

// A codec the program brings into a call's voice channel itself, as an external encoder and
// decoder pair, with the RTP payload type the peer chose. Owns both coders; the voice channel
// borrows them for as long as the call's media runs. Not copyable.
class Codec {
public:
    Codec() = default;
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;
    virtual ~Codec() = default;

    virtual int GetSampleRate() const = 0;
    virtual int GetPayloadType() const = 0;
    virtual voe::AudioEncoderAmrBase* GetEncoder() = 0;
    virtual voe::AudioDecoderAmrBase* GetDecoder() = 0;
};

}  // namespace mdl
