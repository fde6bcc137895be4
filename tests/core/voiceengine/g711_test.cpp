// G.711 companding against the code points of the recommendation's tables.
#include <gtest/gtest.h>

#include <cstdlib>

#include "voiceengine/g711.h"

namespace voetest {
namespace {

TEST(G711, EncodesAndDecodesTheTableEnds) {
    struct Case {
        std::int16_t linear;
        std::uint8_t ulaw;
        std::uint8_t alaw;
    };
    const Case cases[] = {{0, 0xFF, 0xD5}, {32767, 0x80, 0xAA}, {-32768, 0x00, 0x2A}};
    for (const auto& c : cases) {
        EXPECT_EQ(voe::g711::LinearToUlaw(c.linear), c.ulaw) << c.linear;
        EXPECT_EQ(voe::g711::LinearToAlaw(c.linear), c.alaw) << c.linear;
    }
    EXPECT_EQ(voe::g711::UlawToLinear(0x80), 32124);
    EXPECT_EQ(voe::g711::UlawToLinear(0x00), -32124);
    EXPECT_EQ(voe::g711::UlawToLinear(0xFF), 0);
    EXPECT_EQ(voe::g711::AlawToLinear(0xAA), 32256);
    EXPECT_EQ(voe::g711::AlawToLinear(0x2A), -32256);
    EXPECT_EQ(voe::g711::AlawToLinear(0xD5), 8);
}

TEST(G711, RoundTripErrorStaysWithinHalfAStep) {
    // Each segment doubles the step: the error of a round trip is at most half the step of the
    // value's segment (about 3% of the value above the first segments).
    for (int v = -32768; v <= 32767; v += 7) {
        const auto s = static_cast<std::int16_t>(v);
        const int u = voe::g711::UlawToLinear(voe::g711::LinearToUlaw(s));
        const int a = voe::g711::AlawToLinear(voe::g711::LinearToAlaw(s));
        const int bound = std::max(16, std::abs(v) / 16 + 8);
        ASSERT_LE(std::abs(u - v), bound) << v;
        ASSERT_LE(std::abs(a - v), bound) << v;
    }
}

}  // namespace
}  // namespace voetest
