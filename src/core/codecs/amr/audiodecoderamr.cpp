#include "codecs/amr/audiodecoderamr.h"

#include <opencore-amrnb/interf_dec.h>

#include <algorithm>
#include <stdexcept>

#include "codecs/amr/amrvariant.h"

namespace voe {

void AudioDecoderAmr::StateDeleter::operator()(void* state) const { Decoder_Interface_exit(state); }

AudioDecoderAmr::AudioDecoderAmr() : AudioDecoderAmrBase(AmrVariant::Narrowband()) {
    Reset();
    if (!state_) {
        throw std::runtime_error("AMR decoder: the library cannot create its state");
    }
}

AudioDecoderAmr::~AudioDecoderAmr() = default;

void AudioDecoderAmr::Reset() {
    state_.reset();
    state_.reset(Decoder_Interface_init());
}

void AudioDecoderAmr::DecodeFrame(const std::uint8_t* storageFrame, std::int16_t* out) {
    // A state lost in Reset (out of memory) plays silence rather than failing the channel.
    if (!state_) {
        std::fill_n(out, AmrVariant::Narrowband().FrameSamples(), std::int16_t{0});
        return;
    }
    Decoder_Interface_Decode(state_.get(), storageFrame, out, 0);
}

}  // namespace voe
