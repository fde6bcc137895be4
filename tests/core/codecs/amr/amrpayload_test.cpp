// The RFC 4867 payload format: the RFC's own examples bit by bit, the sizes of full-rate frames,
// SID frames, and refusal of every truncated or hostile payload.
#include "codecs/amr/amrpayload.h"

#include <gtest/gtest.h>

#include <vector>

#include "codecs/amr/amrvariant.h"

namespace voe {
namespace {

const AmrVariant& kNarrow = AmrVariant::Narrowband();
const AmrVariant& kWide = AmrVariant::Wideband();

// A speech frame whose first and last bits are set and all others clear, so that a bit shifted
// anywhere shows.
AmrFrame MarkedFrame(const AmrVariant& variant, int frameType) {
    AmrFrame frame;
    frame.frameType = frameType;
    frame.modeIndication = frameType;
    frame.octets = variant.FrameOctets(frameType);
    const int last = variant.FrameBits(frameType) - 1;
    if (last < 0) {
        return frame;
    }
    frame.bits[0] = 0x80;
    frame.bits[static_cast<std::size_t>(last / 8)] |= static_cast<std::uint8_t>(0x80 >> (last % 8));
    return frame;
}

std::vector<std::uint8_t> Pack(const AmrVariant& variant, bool octetAligned, int cmr,
                               const std::vector<AmrFrame>& frames) {
    std::vector<std::uint8_t> out(1500);
    out.resize(AmrPayload::Pack(variant, octetAligned, cmr, frames.data(), frames.size(),
                                out.data(), out.size()));
    return out;
}

bool Unpack(const AmrVariant& variant, bool octetAligned, const std::vector<std::uint8_t>& bytes,
            AmrPayload::Unpacked& result) {
    return AmrPayload::Unpack(variant, octetAligned, bytes.data(), bytes.size(), result);
}

// RFC 4867 4.3.5.1: bandwidth-efficient, no mode request, one undamaged 7.4 kbit/s frame,
// d(0)..d(147), two padding bits: 20 octets.
TEST(AmrPayloadTest, BandwidthEfficientSingleFrameOfRfcExample) {
    const auto bytes = Pack(kNarrow, false, 15, {MarkedFrame(kNarrow, 4)});
    std::vector<std::uint8_t> expected(20, 0x00);
    expected[0] = 0xF2;   // CMR 1111, F 0, FT 010..
    expected[1] = 0x60;   // ..0, Q 1, d(0) 1
    expected[19] = 0x04;  // d(147) is bit 157; bits 158 and 159 are padding
    EXPECT_EQ(bytes, expected);

    AmrPayload::Unpacked result;
    ASSERT_TRUE(Unpack(kNarrow, false, bytes, result));
    EXPECT_EQ(result.cmr, 15);
    ASSERT_EQ(result.count, 1u);
    EXPECT_EQ(result.frames[0].frameType, 4);
    EXPECT_TRUE(result.frames[0].quality);
    EXPECT_EQ(result.frames[0].modeIndication, 4);
    EXPECT_EQ(result.frames[0].octets, 19u);
    EXPECT_EQ(result.frames[0].bits, MarkedFrame(kNarrow, 4).bits);
}

// RFC 4867 4.3.5.2: CMR 6, three 7.4 kbit/s frames with F = 1, 1, 0; 4 + 3 * 6 + 3 * 148 bits
// and 6 padding bits make 59 octets, each frame following the previous one bit by bit.
TEST(AmrPayloadTest, BandwidthEfficientThreeFramesOfRfcExample) {
    const AmrFrame frame = MarkedFrame(kNarrow, 4);
    const auto bytes = Pack(kNarrow, false, 6, {frame, frame, frame});
    ASSERT_EQ(bytes.size(), 59u);
    // 0110 | 1 0100 1 | 1 0100 1 | 0 0100 1 | d(0) of frame 1 at bit 22
    EXPECT_EQ(bytes[0], 0x6A);
    EXPECT_EQ(bytes[1], 0x69);
    EXPECT_EQ(bytes[2], 0x26);
    // Frame 1 ends at bit 169, frame 2 starts at bit 170 and ends at bit 317.
    EXPECT_EQ(bytes[21], 0x60);  // bit 169 (last of frame 1) and bit 170 (first of frame 2)
    EXPECT_EQ(bytes[39], 0x06);  // bit 317 (last of frame 2) and bit 318 (first of frame 3)

    AmrPayload::Unpacked result;
    ASSERT_TRUE(Unpack(kNarrow, false, bytes, result));
    EXPECT_EQ(result.cmr, 6);
    ASSERT_EQ(result.count, 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(result.frames[i].bits, frame.bits) << "frame " << i;
    }
}

// RFC 4867 4.4.5.1: octet-aligned, two 7.4 kbit/s frames: the header and every table-of-contents
// entry fill an octet, every frame starts on a new one.
TEST(AmrPayloadTest, OctetAlignedTwoFramesOfRfcExample) {
    const AmrFrame frame = MarkedFrame(kNarrow, 4);
    const auto bytes = Pack(kNarrow, true, 15, {frame, frame});
    ASSERT_EQ(bytes.size(), 3u + 2 * 19);
    EXPECT_EQ(bytes[0], 0xF0);
    EXPECT_EQ(bytes[1], 0xA4);  // F 1, FT 0100, Q 1, P 00
    EXPECT_EQ(bytes[2], 0x24);
    EXPECT_EQ(bytes[3], 0x80);
    EXPECT_EQ(bytes[21], 0x10);  // d(147) of frame 1: bit 3 of its 19th octet
    EXPECT_EQ(bytes[22], 0x80);
    EXPECT_EQ(bytes[40], 0x10);

    AmrPayload::Unpacked result;
    ASSERT_TRUE(Unpack(kNarrow, true, bytes, result));
    ASSERT_EQ(result.count, 2u);
    EXPECT_EQ(result.frames[1].bits, frame.bits);
}

struct SizeCase {
    const AmrVariant* variant;
    int frameType;
    bool octetAligned;
    std::size_t octets;
};

TEST(AmrPayloadTest, SingleFramePayloadSizes) {
    const SizeCase cases[] = {
        {&kNarrow, 7, false, 32},  // 4 + 6 + 244 = 254 bits
        {&kNarrow, 7, true, 33},   // 1 + 1 + 31
        {&kNarrow, 0, false, 14},  // 4 + 6 + 95 = 105 bits
        {&kNarrow, 8, false, 7},   // SID: 4 + 6 + 39 = 49 bits
        {&kNarrow, 15, false, 2},  // no data: header and table of contents only
        {&kNarrow, 15, true, 2},  {&kWide, 8, false, 61},  // 4 + 6 + 477 = 487 bits
        {&kWide, 8, true, 62},    {&kWide, 9, true, 7},    // SID: 1 + 1 + 5
    };
    for (const SizeCase& c : cases) {
        const auto bytes =
            Pack(*c.variant, c.octetAligned, 15, {MarkedFrame(*c.variant, c.frameType)});
        EXPECT_EQ(bytes.size(), c.octets) << "wide " << c.variant->IsWideband() << " FT "
                                          << c.frameType << " aligned " << c.octetAligned;
    }
}

TEST(AmrPayloadTest, PackRefusesABufferTooSmall) {
    const AmrFrame frame = MarkedFrame(kNarrow, 7);
    std::vector<std::uint8_t> out(31);
    EXPECT_EQ(AmrPayload::Pack(kNarrow, false, 15, &frame, 1, out.data(), out.size()), 0u);
    out.resize(32);
    EXPECT_EQ(AmrPayload::Pack(kNarrow, false, 15, &frame, 1, out.data(), out.size()), 32u);
}

// The SID frame carries STI and the sender's mode indication after its 35 comfort-noise bits;
// packing writes the frame record's mode indication there.
TEST(AmrPayloadTest, SidFrameCarriesStiAndModeIndication) {
    for (const AmrVariant* variant : {&kNarrow, &kWide}) {
        AmrFrame sid;
        sid.frameType = variant->SidType();
        sid.octets = 5;
        sid.bits = {0xAB, 0xCD, 0xEF, 0x12, 0x30};  // bit 35 (STI) set, mode bits zero
        sid.modeIndication = 5;
        for (bool octetAligned : {false, true}) {
            const auto bytes = Pack(*variant, octetAligned, 15, {sid});
            AmrPayload::Unpacked result;
            ASSERT_TRUE(Unpack(*variant, octetAligned, bytes, result));
            ASSERT_EQ(result.count, 1u);
            EXPECT_TRUE(result.frames[0].sti);
            EXPECT_EQ(result.frames[0].modeIndication, 5);
            EXPECT_EQ(result.frames[0].bits[0], 0xAB);
            EXPECT_EQ(result.frames[0].bits[3], 0x12);
        }
    }
}

// Every cut of a valid payload loses data the table of contents announced and is refused.
TEST(AmrPayloadTest, EveryTruncationIsRefused) {
    struct Case {
        const AmrVariant* variant;
        std::vector<int> frameTypes;
    };
    const Case cases[] = {
        {&kNarrow, {7, 8, 15, 0}},
        {&kNarrow, {4, 4, 4}},
        {&kWide, {8, 9, 14, 2}},
    };
    for (const Case& c : cases) {
        std::vector<AmrFrame> frames;
        for (int ft : c.frameTypes) {
            frames.push_back(MarkedFrame(*c.variant, ft));
        }
        for (bool octetAligned : {false, true}) {
            const auto bytes = Pack(*c.variant, octetAligned, 3, frames);
            AmrPayload::Unpacked result;
            ASSERT_TRUE(Unpack(*c.variant, octetAligned, bytes, result));
            EXPECT_EQ(result.count, frames.size());
            for (std::size_t length = 0; length < bytes.size(); ++length) {
                EXPECT_FALSE(
                    AmrPayload::Unpack(*c.variant, octetAligned, bytes.data(), length, result))
                    << "length " << length << " of " << bytes.size() << " aligned " << octetAligned;
            }
        }
    }
}

TEST(AmrPayloadTest, EndlessTableOfContentsIsRefused) {
    // Every entry says another frame follows: F 1, FT 15, Q 1 over and over.
    const std::vector<std::uint8_t> endless(1500, 0xFF);
    AmrPayload::Unpacked result;
    for (bool octetAligned : {false, true}) {
        EXPECT_FALSE(Unpack(kNarrow, octetAligned, endless, result));
        EXPECT_FALSE(Unpack(kWide, octetAligned, endless, result));
    }
}

TEST(AmrPayloadTest, FrameCountIsCappedAtTheLimit) {
    AmrFrame noData;
    std::vector<AmrFrame> frames(AmrPayload::kMaxFrames, noData);
    AmrPayload::Unpacked result;
    EXPECT_TRUE(Unpack(kNarrow, true, Pack(kNarrow, true, 15, frames), result));
    EXPECT_EQ(result.count, AmrPayload::kMaxFrames);
    frames.push_back(noData);
    EXPECT_FALSE(Unpack(kNarrow, true, Pack(kNarrow, true, 15, frames), result));
}

// RFC 4867 4.3.2: a payload naming a reserved frame type is discarded; AMR-WB's "speech lost"
// (14) and "no data" (15) are not reserved.
TEST(AmrPayloadTest, ReservedFrameTypesAreRefused) {
    struct Case {
        const AmrVariant* variant;
        int frameType;
        bool accepted;
    };
    const Case cases[] = {
        {&kNarrow, 8, true},  {&kNarrow, 9, false}, {&kNarrow, 14, false},
        {&kNarrow, 15, true}, {&kWide, 9, true},    {&kWide, 10, false},
        {&kWide, 13, false},  {&kWide, 14, true},   {&kWide, 15, true},
    };
    for (const Case& c : cases) {
        // Octet-aligned header, one ToC entry, then room for any frame.
        std::vector<std::uint8_t> bytes(64, 0);
        bytes[0] = 0xF0;
        bytes[1] = static_cast<std::uint8_t>((c.frameType << 3) | 0x04);
        AmrPayload::Unpacked result;
        EXPECT_EQ(Unpack(*c.variant, true, bytes, result), c.accepted)
            << "wide " << c.variant->IsWideband() << " FT " << c.frameType;
    }
}

}  // namespace
}  // namespace voe
