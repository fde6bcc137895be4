#pragma once

#include <cstddef>
#include <string>

namespace orlisk {

// Fills `out` with bytes from the operating system's random source (getrandom). Used for
// everything a peer or an attacker may see: tags, ids, nonces, keys. Throws std::system_error
// when the source fails, never returns weak bytes.
void SecureRandomBytes(void* out, std::size_t size);

// `size` random bytes in a byte string.
std::string SecureRandomBytes(std::size_t size);

}  // namespace orlisk
