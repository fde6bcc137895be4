#pragma once

#include <memory>
#include <string_view>

#include "codecs/amr/amrcodecbase.h"

namespace mdl {

// The AMR (8000 Hz) coders of one call, with discontinuous transmission on.
class AmrCodec : public AmrCodecBase {
public:
    explicit AmrCodec(int payloadType);
};

// The description for the chosen SDP codec's payload type and "a=fmtp" text: bandwidth-efficient
// unless "octet-align=1", mode 7 (12.2 kbit/s) unless "mode-set" names another.
std::unique_ptr<AmrCodecBase> CreateAmrCodec(int payloadType, std::string_view formatParameters);

}  // namespace mdl
