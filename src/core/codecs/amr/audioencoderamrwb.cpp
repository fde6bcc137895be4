#include "codecs/amr/audioencoderamrwb.h"

#include <vo-amrwbenc/enc_if.h>

#include <stdexcept>

namespace voe {

void AudioEncoderAmrWb::StateDeleter::operator()(void* state) const { E_IF_exit(state); }

AudioEncoderAmrWb::AudioEncoderAmrWb(int payloadType)
    : AudioEncoderAmrBase(AmrVariant::Wideband(), payloadType), state_(E_IF_init()) {
    if (!state_) {
        throw std::runtime_error("AMR-WB encoder: the library cannot create its state");
    }
}

AudioEncoderAmrWb::~AudioEncoderAmrWb() = default;

int AudioEncoderAmrWb::EncodeFrame(int mode, const std::int16_t* samples, std::uint8_t* out) {
    return E_IF_encode(state_.get(), mode, samples, out, 0);
}

}  // namespace voe
