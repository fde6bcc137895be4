#include "voiceengine/g711.h"

#include <array>

namespace voe::g711 {
namespace {

constexpr int kUlawBias = 0x84;
constexpr int kUlawClip = 32635;

// Position of the highest set bit of a 15-bit magnitude above bit 7 (the segment number).
int Segment(int magnitude) {
    int segment = 0;
    for (magnitude >>= 8; magnitude != 0 && segment < 7; magnitude >>= 1) {
        ++segment;
    }
    return segment;
}

std::int16_t UlawDecodeSlow(std::uint8_t code) {
    code = static_cast<std::uint8_t>(~code);
    const int exponent = (code >> 4) & 0x07;
    const int mantissa = code & 0x0F;
    const int magnitude = (((mantissa << 3) + kUlawBias) << exponent) - kUlawBias;
    return static_cast<std::int16_t>((code & 0x80) ? -magnitude : magnitude);
}

std::int16_t AlawDecodeSlow(std::uint8_t code) {
    code ^= 0x55;
    const int exponent = (code >> 4) & 0x07;
    const int mantissa = code & 0x0F;
    int magnitude =
        exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return static_cast<std::int16_t>((code & 0x80) ? magnitude : -magnitude);
}

template <std::int16_t (*Decode)(std::uint8_t)>
std::array<std::int16_t, 256> MakeTable() {
    std::array<std::int16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[i] = Decode(static_cast<std::uint8_t>(i));
    }
    return table;
}

const std::array<std::int16_t, 256> kUlawTable = MakeTable<UlawDecodeSlow>();
const std::array<std::int16_t, 256> kAlawTable = MakeTable<AlawDecodeSlow>();

}  // namespace

std::uint8_t LinearToUlaw(std::int16_t sample) {
    int value = sample;
    const int sign = value < 0 ? 0x80 : 0;
    if (value < 0) {
        value = -value;
    }
    if (value > kUlawClip) {
        value = kUlawClip;
    }
    value += kUlawBias;
    const int exponent = Segment(value);
    const int mantissa = (value >> (exponent + 3)) & 0x0F;
    return static_cast<std::uint8_t>(~(sign | (exponent << 4) | mantissa));
}

std::uint8_t LinearToAlaw(std::int16_t sample) {
    int value = sample;
    int sign = 0x80;
    if (value < 0) {
        sign = 0;
        value = -value - 1;
    }
    if (value > 32767) {
        value = 32767;
    }
    int code;
    if (value < 256) {
        code = value >> 4;
    } else {
        const int exponent = Segment(value);
        code = (exponent << 4) | ((value >> (exponent + 3)) & 0x0F);
    }
    return static_cast<std::uint8_t>((sign | code) ^ 0x55);
}

std::int16_t UlawToLinear(std::uint8_t code) { return kUlawTable[code]; }
std::int16_t AlawToLinear(std::uint8_t code) { return kAlawTable[code]; }

void EncodeUlaw(const std::int16_t* in, std::size_t n, std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = LinearToUlaw(in[i]);
    }
}

void EncodeAlaw(const std::int16_t* in, std::size_t n, std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = LinearToAlaw(in[i]);
    }
}

void DecodeUlaw(const std::uint8_t* in, std::size_t n, std::int16_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = kUlawTable[in[i]];
    }
}

void DecodeAlaw(const std::uint8_t* in, std::size_t n, std::int16_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = kAlawTable[in[i]];
    }
}

}  // namespace voe::g711
