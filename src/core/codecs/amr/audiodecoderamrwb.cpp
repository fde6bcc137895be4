#include "codecs/amr/audiodecoderamrwb.h"

#include <opencore-amrwb/dec_if.h>

#include <algorithm>
#include <stdexcept>

#include "codecs/amr/amrvariant.h"

namespace voe {

void AudioDecoderAmrWb::StateDeleter::operator()(void* state) const { D_IF_exit(state); }

AudioDecoderAmrWb::AudioDecoderAmrWb() : AudioDecoderAmrBase(AmrVariant::Wideband()) {
    Reset();
    if (!state_) {
        throw std::runtime_error("AMR-WB decoder: the library cannot create its state");
    }
}

AudioDecoderAmrWb::~AudioDecoderAmrWb() = default;

void AudioDecoderAmrWb::Reset() {
    state_.reset();
    state_.reset(D_IF_init());
}

void AudioDecoderAmrWb::DecodeFrame(const std::uint8_t* storageFrame, std::int16_t* out) {
    // A state lost in Reset (out of memory) plays silence rather than failing the channel.
    if (!state_) {
        std::fill_n(out, AmrVariant::Wideband().FrameSamples(), std::int16_t{0});
        return;
    }
    D_IF_decode(state_.get(), storageFrame, out, 0);
}

}  // namespace voe
