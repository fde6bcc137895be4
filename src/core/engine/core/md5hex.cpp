#include "engine/core/md5hex.h"

#include <stdexcept>

#include <openssl/evp.h>

#include "orliskutils/textconversion.h"

namespace mdl {

std::wstring Md5Hex(std::wstring_view text) {
    const std::string bytes = orlisk::WideToNarrow(text);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr)) {
        throw std::runtime_error("Md5Hex: digest failed");
    }
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0x0f];
    }
    return hex;
}

}  // namespace mdl
