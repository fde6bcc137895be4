#pragma once

#include <cstddef>
#include <cstdint>

// ITU-T G.711 companding, mu-law and A-law, sample by sample (ours, table-free encoders and
// 256-entry decoder tables built at start).
namespace voe::g711 {

std::uint8_t LinearToUlaw(std::int16_t sample);
std::uint8_t LinearToAlaw(std::int16_t sample);
std::int16_t UlawToLinear(std::uint8_t code);
std::int16_t AlawToLinear(std::uint8_t code);

void EncodeUlaw(const std::int16_t* in, std::size_t n, std::uint8_t* out);
void EncodeAlaw(const std::int16_t* in, std::size_t n, std::uint8_t* out);
void DecodeUlaw(const std::uint8_t* in, std::size_t n, std::int16_t* out);
void DecodeAlaw(const std::uint8_t* in, std::size_t n, std::int16_t* out);

}  // namespace voe::g711
