#include "codecs/amr/amrcodec.h"

#include "codecs/amr/audiodecoderamr.h"
#include "codecs/amr/audioencoderamr.h"

namespace mdl {

namespace {

std::unique_ptr<voe::AudioEncoderAmr> MakeDtxEncoder(int payloadType) {
    auto encoder = std::make_unique<voe::AudioEncoderAmr>(payloadType);
    encoder->EnableDtx();
    return encoder;
}

}  // namespace

AmrCodec::AmrCodec(int payloadType)
    : AmrCodecBase(payloadType, MakeDtxEncoder(payloadType),
                   std::make_unique<voe::AudioDecoderAmr>()) {}

std::unique_ptr<AmrCodecBase> CreateAmrCodec(int payloadType, std::string_view formatParameters) {
    auto codec = std::make_unique<AmrCodec>(payloadType);
    codec->ApplyFormatParameters(formatParameters, 7);
    return codec;
}

}  // namespace mdl
