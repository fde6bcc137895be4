#pragma once

#include <cstddef>
#include <cstdint>

namespace voe {

// Samples in one 20 ms frame of AMR (8000 Hz) and AMR-WB (16000 Hz).
constexpr std::size_t AMR_FRAME_SIZE_SAMPLES = 160;
constexpr std::size_t AMRWB_FRAME_SIZE_SAMPLES = 320;

// What tells AMR (narrow band, 3GPP TS 26.101) and AMR-WB (wide band, TS 26.201) apart for the
// RFC 4867 payload format and the coders: frame types, their sizes and bit rates, the sample
// rate. The two instances are constants; any thread.
class AmrVariant {
public:
    static const AmrVariant& Narrowband();
    static const AmrVariant& Wideband();

    bool IsWideband() const { return wideband_; }
    int SampleRateHz() const { return sampleRateHz_; }
    // Samples in one 20 ms frame.
    std::size_t FrameSamples() const { return frameSamples_; }
    // The frame type of comfort-noise (SID) frames; speech types are 0 up to it.
    int SidType() const { return sidType_; }
    int HighestMode() const { return sidType_ - 1; }
    // Bits of the mode indication inside a SID frame.
    int ModeIndicationBits() const { return wideband_ ? 4 : 3; }
    // RFC 4867 4.3.2: types between the SID type and the "speech lost"/"no data" types are
    // reserved, and a payload naming one is discarded.
    bool IsReservedType(int frameType) const;
    // Speech (or SID) bits a frame of this type carries; 0 for the types above SID.
    int FrameBits(int frameType) const;
    std::size_t FrameOctets(int frameType) const { return (FrameBits(frameType) + 7) / 8; }
    // The bit rate of a speech mode, or 0 for anything else.
    int ModeBitrate(int mode) const;

private:
    AmrVariant(bool wideband, int sampleRateHz, std::size_t frameSamples, int sidType,
               const std::uint16_t* bits, const int* bitrates);

    bool wideband_;
    int sampleRateHz_;
    std::size_t frameSamples_;
    int sidType_;
    const std::uint16_t* bits_;  // sidType_ + 1 entries
    const int* bitrates_;        // sidType_ entries
};

}  // namespace voe
