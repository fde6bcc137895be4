#pragma once

namespace voe {
class IAudioDecoder;
class IAudioEncoder;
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
    virtual voe::IAudioEncoder* GetEncoder() = 0;
    virtual voe::IAudioDecoder* GetDecoder() = 0;
};

}  // namespace mdl
