// Fuzz entry point for received AMR and AMR-WB payloads. The first byte picks the codec and the
// packing; the rest is the payload. A payload the reader accepts must survive being written and
// read again unchanged, and the decoder must never write past the buffer it is given.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "codecs/amr/amrpayload.h"
#include "codecs/amr/amrvariant.h"
#include "codecs/amr/audiodecoderamr.h"
#include "codecs/amr/audiodecoderamrwb.h"

namespace {

void CheckRepack(const voe::AmrVariant& variant, bool octetAligned,
                 const voe::AmrPayload::Unpacked& first) {
    std::array<std::uint8_t, 1500> packed{};
    const std::size_t length =
        voe::AmrPayload::Pack(variant, octetAligned, first.cmr, first.frames.data(), first.count,
                              packed.data(), packed.size());
    voe::AmrPayload::Unpacked second;
    if (length == 0 ||
        !voe::AmrPayload::Unpack(variant, octetAligned, packed.data(), length, second) ||
        second.cmr != first.cmr || second.count != first.count) {
        std::abort();
    }
    for (std::size_t i = 0; i < first.count; ++i) {
        const voe::AmrFrame& a = first.frames[i];
        const voe::AmrFrame& b = second.frames[i];
        if (a.frameType != b.frameType || a.quality != b.quality || a.bits != b.bits ||
            a.modeIndication != b.modeIndication || a.sti != b.sti) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool wideband = (data[0] & 1) != 0;
    const bool octetAligned = (data[0] & 2) != 0;
    const voe::AmrVariant& variant =
        wideband ? voe::AmrVariant::Wideband() : voe::AmrVariant::Narrowband();
    const std::uint8_t* payload = data + 1;
    const std::size_t length = size - 1;

    voe::AmrPayload::Unpacked unpacked;
    if (voe::AmrPayload::Unpack(variant, octetAligned, payload, length, unpacked)) {
        CheckRepack(variant, octetAligned, unpacked);
    }

    static voe::AudioDecoderAmr narrow;
    static voe::AudioDecoderAmrWb wide;
    voe::AudioDecoderAmrBase& decoder = wideband ? static_cast<voe::AudioDecoderAmrBase&>(wide)
                                                 : static_cast<voe::AudioDecoderAmrBase&>(narrow);
    decoder.SetOctetAligned(octetAligned);
    // A buffer of four frames, exactly sized for the sanitizer to see any overrun.
    const std::size_t samples = 4 * variant.FrameSamples();
    auto out = std::make_unique<std::int16_t[]>(samples);
    voe::IAudioDecoder::SpeechType type{};
    const int n = decoder.Decode(payload, length, variant.SampleRateHz(),
                                 samples * sizeof(std::int16_t), out.get(), &type);
    if (n > static_cast<int>(samples)) {
        std::abort();
    }
    return 0;
}
