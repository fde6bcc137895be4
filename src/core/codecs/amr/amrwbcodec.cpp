#include "codecs/amr/amrwbcodec.h"

#include "codecs/amr/audiodecoderamrwb.h"
#include "codecs/amr/audioencoderamrwb.h"

namespace mdl {

AmrWbCodec::AmrWbCodec(int payloadType)
    : AmrCodecBase(payloadType, std::make_unique<voe::AudioEncoderAmrWb>(payloadType),
                   std::make_unique<voe::AudioDecoderAmrWb>()) {}

std::unique_ptr<AmrCodecBase> CreateAmrWbCodec(int payloadType, std::string_view formatParameters) {
    auto codec = std::make_unique<AmrWbCodec>(payloadType);
    codec->ApplyFormatParameters(formatParameters, 8);
    return codec;
}

}  // namespace mdl
