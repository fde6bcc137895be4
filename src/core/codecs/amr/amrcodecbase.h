#pragma once

#include <memory>
#include <string_view>

#include "codecs/amr/audiodecoderamrbase.h"
#include "codecs/amr/audioencoderamrbase.h"
#include "codecs/amr/codec.h"

namespace mdl {

// The common part of the AMR and AMR-WB codec descriptions: owns the call's encoder and decoder,
// links the decoder's received mode requests to the encoder, and applies the format parameters
// of the chosen SDP codec (RFC 4867 8.1).
class AmrCodecBase : public Codec {
public:
    ~AmrCodecBase() override;

    int GetSampleRate() const override;
    int GetPayloadType() const override { return payloadType_; }
    // Covariant: the codec descriptions and their tests reach the AMR settings directly.
    voe::AudioEncoderAmrBase* GetEncoder() override { return encoder_.get(); }
    voe::AudioDecoderAmrBase* GetDecoder() override { return decoder_.get(); }

    // "octet-align=1" selects octet-aligned packing for both coders; the greatest entry of
    // "mode-set" (else `defaultMode`) becomes the encoder's mode. Throws std::invalid_argument
    // for a value of either that is not an unsigned decimal number.
    void ApplyFormatParameters(std::string_view parameters, int defaultMode);

protected:
    AmrCodecBase(int payloadType, std::unique_ptr<voe::AudioEncoderAmrBase> encoder,
                 std::unique_ptr<voe::AudioDecoderAmrBase> decoder);

private:
    std::unique_ptr<voe::AudioEncoderAmrBase> encoder_;
    std::unique_ptr<voe::AudioDecoderAmrBase> decoder_;
    int payloadType_;
};

}  // namespace mdl
