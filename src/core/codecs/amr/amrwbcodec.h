#pragma once

#include <memory>
#include <string_view>

#include "codecs/amr/amrcodecbase.h"

namespace mdl {

// The AMR-WB (16000 Hz) coders of one call; its encoder sends without DTX.
class AmrWbCodec : public AmrCodecBase {
public:
    explicit AmrWbCodec(int payloadType);
};

// As CreateAmrCodec, with mode 8 (23.85 kbit/s) unless "mode-set" names another.
std::unique_ptr<AmrCodecBase> CreateAmrWbCodec(int payloadType, std::string_view formatParameters);

}  // namespace mdl
