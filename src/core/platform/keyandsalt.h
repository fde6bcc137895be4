#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace orlisk {

// Fresh SRTP key material from the operating system's secure random source: a key of
// `keyLength` bytes and a salt of `saltLength` bytes, drawn separately. Returns the key alone and
// the key followed by the salt (the form an SDES crypto attribute carries, RFC 4568 section 6.1).
// Any thread. Throws std::system_error when the random source fails.
std::pair<std::string, std::string> GenerateKeyAndSalt(std::size_t keyLength,
                                                       std::size_t saltLength);

}  // namespace orlisk
