#include "engine/media/sdescrypto.h"

#include <algorithm>
#include <cctype>
#include <list>
#include <system_error>

#include "engine/media/srtpsession.h"
#include "orliskutils/base64.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/securerandom.h"
#include "sipstack/sdp/sdpmedium.h"

namespace mdl {
namespace {

orlisk::LogChannel g_sdesCryptoChannel(L"srtp");

constexpr const char* kCrypto = "crypto";
constexpr std::string_view kInline = "inline:";
constexpr std::size_t kKeyTextLength = 40;  // base64 of 30 bytes, without padding

std::list<std::string> Values(const sip::SdpMedium& medium) { return medium.getValues(kCrypto); }

const std::string* FirstNaming(const std::list<std::string>& values, const std::string& suite) {
    for (const auto& value : values) {
        if (value.find(suite) != std::string::npos) {
            return &value;
        }
    }
    return nullptr;
}

bool IsBase64Char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/';
}

}  // namespace

std::optional<std::string> GenerateRandomKeyMaterial() {
    try {
        return orlisk::SecureRandomBytes(SrtpSession::kKeyMaterialLength);
    } catch (const std::system_error& e) {
        ORLISK_LOG(g_sdesCryptoChannel, orlisk::sev::error)
            << "No SRTP key material: the random source failed: " << e.what();
        return std::nullopt;
    }
}

void AddCryptoAttribute(sip::SdpMedium& medium, const std::string& tag, const std::string& suite,
                        const std::string& keyMaterial) {
    medium.addAttribute(kCrypto,
                        tag + " " + suite + " inline:" + orlisk::Base64Encode(keyMaterial));
}

bool HasCryptoAttribute(const sip::SdpMedium& medium) { return medium.exists(kCrypto); }

bool HasInlineCryptoKey(const sip::SdpMedium& medium) {
    const auto values = Values(medium);
    return !values.empty() && values.front().find("inline") != std::string::npos;
}

bool CryptoAttributesEqual(const sip::SdpMedium& a, const sip::SdpMedium& b) {
    const auto va = Values(a);
    const auto vb = Values(b);
    if (va.size() != vb.size()) {
        return false;
    }
    return std::all_of(va.begin(), va.end(), [&vb](const std::string& v) {
        return std::find(vb.begin(), vb.end(), v) != vb.end();
    });
}

std::string GetCryptoKey(const std::string& suite, const sip::SdpMedium& medium) {
    const auto values = Values(medium);
    const std::string* value = FirstNaming(values, suite);
    if (value == nullptr) {
        return {};
    }
    const auto start = value->find(kInline);
    if (start == std::string::npos) {
        return {};
    }
    const auto keyStart = start + kInline.size();
    const auto end = value->find('|', keyStart);
    return value->substr(keyStart, end == std::string::npos ? std::string::npos : end - keyStart);
}

std::string GetCryptoTag(const std::string& suite, const sip::SdpMedium& medium) {
    const auto values = Values(medium);
    const std::string* value = FirstNaming(values, suite);
    if (value == nullptr) {
        return {};
    }
    // The first token: digits up to white space or punctuation.
    const auto begin = value->find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return {};
    }
    std::size_t end = begin;
    if (std::ispunct(static_cast<unsigned char>((*value)[begin])) != 0) {
        return value->substr(begin, 1);
    }
    while (end < value->size() && std::isspace(static_cast<unsigned char>((*value)[end])) == 0 &&
           std::ispunct(static_cast<unsigned char>((*value)[end])) == 0) {
        ++end;
    }
    return value->substr(begin, end - begin);
}

std::optional<std::string> DecodeCryptoKey(const std::string& keyText) {
    if (keyText.size() != kKeyTextLength ||
        !std::all_of(keyText.begin(), keyText.end(), IsBase64Char)) {
        return std::nullopt;
    }
    std::string material = orlisk::Base64Decode(keyText);
    if (material.size() != SrtpSession::kKeyMaterialLength) {
        return std::nullopt;
    }
    return material;
}

std::string RedactCryptoKeys(std::string text) {
    for (auto pos = text.find(kInline); pos != std::string::npos; pos = text.find(kInline, pos)) {
        const auto keyStart = pos + kInline.size();
        auto end = keyStart;
        while (end < text.size() && (IsBase64Char(text[end]) || text[end] == '=')) {
            ++end;
        }
        text.replace(keyStart, end - keyStart, "<redacted>");
        pos = keyStart;
    }
    return text;
}

}  // namespace mdl
