#include "codecs/amr/amrvariant.h"

namespace voe {

namespace {

// TS 26.101 table 1a and TS 26.201 table 1a: speech bits per mode, then the SID frame.
constexpr std::uint16_t kNarrowBits[] = {95, 103, 118, 134, 148, 159, 204, 244, 39};
constexpr int kNarrowRates[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
constexpr std::uint16_t kWideBits[] = {132, 177, 253, 285, 317, 365, 397, 461, 477, 40};
constexpr int kWideRates[] = {6600, 8850, 12650, 14250, 15850, 18250, 19850, 23050, 23850};

}  // namespace

AmrVariant::AmrVariant(bool wideband, int sampleRateHz, std::size_t frameSamples, int sidType,
                       const std::uint16_t* bits, const int* bitrates)
    : wideband_(wideband),
      sampleRateHz_(sampleRateHz),
      frameSamples_(frameSamples),
      sidType_(sidType),
      bits_(bits),
      bitrates_(bitrates) {}

const AmrVariant& AmrVariant::Narrowband() {
    static const AmrVariant variant(false, 8000, AMR_FRAME_SIZE_SAMPLES, 8, kNarrowBits,
                                    kNarrowRates);
    return variant;
}

const AmrVariant& AmrVariant::Wideband() {
    static const AmrVariant variant(true, 16000, AMRWB_FRAME_SIZE_SAMPLES, 9, kWideBits,
                                    kWideRates);
    return variant;
}

bool AmrVariant::IsReservedType(int frameType) const {
    // AMR: 9..14 reserved, 15 no data. AMR-WB: 10..13 reserved, 14 speech lost, 15 no data.
    const int lastReserved = wideband_ ? 13 : 14;
    return frameType > sidType_ && frameType <= lastReserved;
}

int AmrVariant::FrameBits(int frameType) const {
    if (frameType < 0 || frameType > sidType_) {
        return 0;
    }
    return bits_[frameType];
}

int AmrVariant::ModeBitrate(int mode) const {
    if (mode < 0 || mode >= sidType_) {
        return 0;
    }
    return bitrates_[mode];
}

}  // namespace voe
