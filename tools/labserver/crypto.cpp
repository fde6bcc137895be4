/*
 * Wraps OpenSSL's digest, Base64, random and comparison calls in stateless functions that use
 * std::string as a byte container. The MD5 digest and the random bytes both leave as lowercase hex
 * through one helper. A failing digest or random call throws, while malformed Base64 is reported
 * by the return value.
 */
#include "crypto.h"

#include <stdexcept>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace labserver {

namespace {
constexpr char kHex[] = "0123456789abcdef";

std::string Hex(const unsigned char* data, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kHex[data[i] >> 4]);
        out.push_back(kHex[data[i] & 0x0F]);
    }
    return out;
}
}  // namespace

std::string Md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("MD5 failed");
    }
    return Hex(digest, size);
}

std::string Base64Encode(const std::string& bytes) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends: 4 bytes need 8 + 1.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<char*>(out.data()), static_cast<std::size_t>(n));
}

bool Base64Decode(const std::string& text, std::string& bytes) {
    if (text.size() % 4 != 0) return false;
    std::vector<unsigned char> out(3 * (text.size() / 4) + 1);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return false;
    std::size_t size = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts padding as zero bytes, so each trailing '=' takes one off: "TQ=="
    // yields 3, cut to 1.
    if (!text.empty() && text.back() == '=') --size;
    if (text.size() > 1 && text[text.size() - 2] == '=') --size;
    bytes.assign(reinterpret_cast<char*>(out.data()), size);
    return true;
}

std::string RandomHex(std::size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    if (RAND_bytes(buf.data(), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("RAND_bytes failed");
    return Hex(buf.data(), buf.size());
}

bool ConstantTimeEquals(const std::string& a, const std::string& b) {
    // The sizes come first because CRYPTO_memcmp reads a.size() bytes from both; unequal lengths
    // return at once.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace labserver
