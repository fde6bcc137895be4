#include "sipstack/dum/digestcalculator.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "sipstack/message/sipchars.h"

namespace sip {
namespace {

const EVP_MD* Digest(DigestCalculator::Algorithm algorithm) {
    return algorithm == DigestCalculator::Algorithm::Sha256 ? EVP_sha256() : EVP_md5();
}

std::string Hex(const unsigned char* bytes, unsigned int size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return out;
}

}  // namespace

std::optional<DigestCalculator::Algorithm> DigestCalculator::parseAlgorithm(std::string_view name) {
    if (name.empty() || chars::IEquals(name, "MD5")) {
        return Algorithm::Md5;
    }
    if (chars::IEquals(name, "SHA-256")) {
        return Algorithm::Sha256;
    }
    return std::nullopt;
}

const char* DigestCalculator::algorithmName(Algorithm algorithm) {
    return algorithm == Algorithm::Sha256 ? "SHA-256" : "MD5";
}

std::string DigestCalculator::hashHex(Algorithm algorithm, std::string_view text) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), out, &size, Digest(algorithm), nullptr) != 1) {
        throw std::runtime_error("digest hash failed");
    }
    return Hex(out, size);
}

std::string DigestCalculator::ha1(Algorithm algorithm, const DigestCredential& credential) {
    if (credential.isA1Hash()) {
        if (algorithm != Algorithm::Md5) {
            throw std::invalid_argument("an HA1 credential answers only MD5 challenges");
        }
        return credential.secret();
    }
    return hashHex(algorithm,
                   credential.user() + ":" + credential.realm() + ":" + credential.secret());
}

std::string DigestCalculator::response(const Input& input, const DigestCredential& credential) {
    std::string a2 = input.method + ":" + input.uri;
    if (input.qop == "auth-int") {
        a2 += ":" + hashHex(input.algorithm, input.body);
    }
    const std::string ha2 = hashHex(input.algorithm, a2);
    std::string kd = ha1(input.algorithm, credential) + ":" + input.nonce + ":";
    if (!input.qop.empty()) {
        kd += input.nonceCount + ":" + input.cnonce + ":" + input.qop + ":";
    }
    return hashHex(input.algorithm, kd + ha2);
}

}  // namespace sip
