#pragma once

#include <memory>

#include "codecs/amr/audiodecoderamrbase.h"

namespace voe {

// The AMR-WB (wide band, 16000 Hz) decoder of a call, over opencore-amrwb. Created and owned by the
// call's codec description.
class AudioDecoderAmrWb : public AudioDecoderAmrBase {
public:
    // Throws std::runtime_error when the library cannot create its state.
    AudioDecoderAmrWb();
    ~AudioDecoderAmrWb() override;

    // Keeps a null state when the library fails; frames then decode to silence.
    void Reset() override;

protected:
    void DecodeFrame(const std::uint8_t* storageFrame, std::int16_t* out) override;

private:
    struct StateDeleter {
        void operator()(void* state) const;
    };

    std::unique_ptr<void, StateDeleter> state_;
};

}  // namespace voe
