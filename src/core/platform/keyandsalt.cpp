/*
 * Draws random bytes twice and joins them: lengths 16 and 14 give strings of 16 and 30 bytes,
 * sharing the first 16.
 */
#include "platform/keyandsalt.h"

#include "orliskutils/securerandom.h"

namespace orlisk {

std::pair<std::string, std::string> GenerateKeyAndSalt(std::size_t keyLength,
                                                       std::size_t saltLength) {
    std::string key = SecureRandomBytes(keyLength);
    std::string keyAndSalt = key + SecureRandomBytes(saltLength);
    return {std::move(key), std::move(keyAndSalt)};
}

}  // namespace orlisk
