#include "codecs/amr/audiodecoderamrbase.h"

#include <algorithm>
#include <array>

#include "codecs/amr/amrpayload.h"
#include "codecs/amr/amrvariant.h"
#include "codecs/amr/icodecmoderequestlistener.h"

namespace voe {

AudioDecoderAmrBase::AudioDecoderAmrBase(const AmrVariant& variant)
    : variant_(variant), lastCmr_(AmrPayload::kNoModeRequest) {}

int AudioDecoderAmrBase::PacketDuration(const std::uint8_t* encoded,
                                        std::size_t encoded_len) const {
    AmrPayload::Unpacked payload;
    if (!AmrPayload::Unpack(variant_, octetAligned_, encoded, encoded_len, payload)) {
        return -1;
    }
    return static_cast<int>(payload.count * variant_.FrameSamples());
}

int AudioDecoderAmrBase::DecodeInternal(const std::uint8_t* encoded, std::size_t encoded_len,
                                        int /*sample_rate_hz*/, std::int16_t* decoded,
                                        SpeechType* speech_type) {
    AmrPayload::Unpacked payload;
    if (!AmrPayload::Unpack(variant_, octetAligned_, encoded, encoded_len, payload)) {
        return -1;
    }
    if (payload.cmr != lastCmr_) {
        lastCmr_ = payload.cmr;
        if (listener_ != nullptr) {
            listener_->OnCodecModeRequest(payload.cmr);
        }
    }
    const std::size_t frameSamples = variant_.FrameSamples();
    std::int16_t* out = decoded;
    for (std::size_t i = 0; i < payload.count; ++i, out += frameSamples) {
        const AmrFrame& frame = payload.frames[i];
        if (frame.frameType == variant_.SidType()) {
            std::fill_n(out, frameSamples, std::int16_t{0});
            continue;
        }
        std::array<std::uint8_t, 1 + sizeof(frame.bits)> storage{};
        storage[0] = static_cast<std::uint8_t>((frame.frameType << 3) | (frame.quality ? 4 : 0));
        std::copy_n(frame.bits.begin(), frame.octets, storage.begin() + 1);
        DecodeFrame(storage.data(), out);
    }
    *speech_type = kSpeech;
    return static_cast<int>(payload.count * frameSamples);
}

}  // namespace voe
