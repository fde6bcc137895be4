#pragma once

#include <memory>

#include "codecs/amr/audioencoderamrbase.h"

namespace voe {

// The AMR-WB (wide band, 16000 Hz) encoder of a call, over vo-amrwbenc, without discontinuous
// transmission. Created and owned by the call's AMR-WB codec description.
class AudioEncoderAmrWb : public AudioEncoderAmrBase {
public:
    // Throws std::runtime_error when the library cannot create its state.
    explicit AudioEncoderAmrWb(int payloadType);
    ~AudioEncoderAmrWb() override;

protected:
    int EncodeFrame(int mode, const std::int16_t* samples, std::uint8_t* out) override;

private:
    struct StateDeleter {
        void operator()(void* state) const;
    };

    std::unique_ptr<void, StateDeleter> state_;
};

}  // namespace voe
