#include "orliskutils/securerandom.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace orlisk {

void SecureRandomBytes(void* out, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(out);
    while (size > 0) {
        const ssize_t got = getrandom(bytes, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
}

std::string SecureRandomBytes(std::size_t size) {
    std::string bytes(size, '\0');
    SecureRandomBytes(bytes.data(), size);
    return bytes;
}

}  // namespace orlisk
