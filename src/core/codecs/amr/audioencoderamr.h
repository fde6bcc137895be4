#pragma once

#include <memory>

#include "codecs/amr/audioencoderamrbase.h"

namespace voe {

// The AMR (narrow band, 8000 Hz) encoder of a call, over opencore-amrnb, with optional
// discontinuous transmission. Created and owned by the call's AMR codec description.
class AudioEncoderAmr : public AudioEncoderAmrBase {
public:
    // Throws std::runtime_error when the library cannot create its state.
    explicit AudioEncoderAmr(int payloadType);
    ~AudioEncoderAmr() override;

    // Recreates the library encoder with DTX on unless it already is; false (DTX stays off)
    // when the library fails.
    bool EnableDtx();
    bool DtxEnabled() const { return dtx_; }

protected:
    int EncodeFrame(int mode, const std::int16_t* samples, std::uint8_t* out) override;

private:
    struct StateDeleter {
        void operator()(void* state) const;
    };

    std::unique_ptr<void, StateDeleter> state_;
    bool dtx_ = false;
};

}  // namespace voe
