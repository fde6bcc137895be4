#include "engine/core/md5hex.h"

#include <stdexcept>

#include <openssl/evp.h>

#include "orliskutils/textconversion.h"

namespace mdl {

std::string Md5Digest(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr)) {
        throw std::runtime_error("Md5Digest: digest failed");
    }
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string Md5Digest(std::wstring_view text) { return Md5Digest(orlisk::WideToNarrow(text)); }

std::wstring ToHexString(std::string_view bytes) {
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring hex;
    hex.reserve(2 * bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0f];
    }
    return hex;
}

std::wstring Md5Hex(std::wstring_view text) { return ToHexString(Md5Digest(text)); }

}  // namespace mdl
