#include "codecs/amr/audioencoderamr.h"

#include <opencore-amrnb/interf_enc.h>

#include <stdexcept>

namespace voe {

void AudioEncoderAmr::StateDeleter::operator()(void* state) const { Encoder_Interface_exit(state); }

AudioEncoderAmr::AudioEncoderAmr(int payloadType)
    : AudioEncoderAmrBase(AmrVariant::Narrowband(), payloadType),
      state_(Encoder_Interface_init(0)) {
    if (!state_) {
        throw std::runtime_error("AMR encoder: the library cannot create its state");
    }
}

AudioEncoderAmr::~AudioEncoderAmr() = default;

bool AudioEncoderAmr::EnableDtx() {
    if (dtx_) {
        return true;
    }
    std::unique_ptr<void, StateDeleter> state(Encoder_Interface_init(1));
    if (!state) {
        return false;
    }
    state_ = std::move(state);
    dtx_ = true;
    return true;
}

int AudioEncoderAmr::EncodeFrame(int mode, const std::int16_t* samples, std::uint8_t* out) {
    return Encoder_Interface_Encode(state_.get(), static_cast<::Mode>(mode), samples, out, 0);
}

}  // namespace voe
