#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orlisk {

// The RC4 stream cipher: the key schedule, then the keystream XORed over the data. Kept only so
// that values scrambled by the settings scrambler stay readable; RC4 is broken (RFC 7465) and
// must not be used to protect anything. One instance is one keystream: each Apply continues where
// the previous one stopped. Owned by its user, on one thread.
class Rc4 {
public:
    // `key` holds the raw key bytes; only the first 256 take part in the key schedule. Throws
    // std::invalid_argument for an empty key.
    explicit Rc4(std::string_view key);
    ~Rc4();

    Rc4(const Rc4&) = delete;
    Rc4& operator=(const Rc4&) = delete;

    // The data XORed with the next data.size() keystream bytes; encrypts and decrypts alike.
    std::string Apply(std::string_view data);

private:
    std::uint8_t NextKeystreamByte();

    std::array<std::uint8_t, 256> state_{};
    std::uint8_t i_ = 0;
    std::uint8_t j_ = 0;
};

}  // namespace orlisk
