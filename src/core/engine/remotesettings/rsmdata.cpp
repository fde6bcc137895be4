#include "engine/remotesettings/rsmdata.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cerrno>
#include <climits>
#include <cwchar>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "engine/core/inttowstring.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/settingnotfound.h"
#include "engine/core/settingschangeset.h"
#include "engine/remotesettings/configrequest.h"
#include "orliskutils/base64.h"
#include "orliskutils/securerandom.h"
#include "orliskutils/textconversion.h"
#include "platform/isecurity.h"

namespace mdl {

const wchar_t* const RSMData::kSettingsKey = L"engine/confData";

namespace {

constexpr std::size_t kMacKeyBytes = 32;

std::string HmacSha256(const std::string& key, const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length)) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::wstring Hex(const std::string& bytes) {
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring hex;
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

// The user and password as the MAC covers them; NUL cannot occur in either.
std::string CredentialText(const rsmfsm::ConfigRequest& request) {
    return orlisk::ToNarrowString(request.user) + '\0' + orlisk::ToNarrowString(request.password);
}

// The protected form of a text, as base64.
std::wstring Protect(ISecurity& security, const std::wstring& text) {
    std::string blob;
    if (security.Protect(text, blob) != 0) throw std::runtime_error("data protection failed");
    return orlisk::ToWideString(orlisk::Base64Encode(blob));
}

// The UTF-8 of the text that was protected.
std::string Unprotect(ISecurity& security, const std::wstring& stored) {
    std::string utf8;
    if (security.Unprotect(orlisk::Base64Decode(orlisk::WideToNarrow(stored)), utf8) != 0) {
        throw std::runtime_error("cached data cannot be unprotected");
    }
    return utf8;
}

// A decimal number read as strtol reads one: leading white space, an optional sign, digits up to
// the first other character; none when there are no digits or it is outside 32 bits.
std::optional<long long> ReadLong(const std::wstring& text) {
    const wchar_t* begin = text.c_str();
    wchar_t* end = nullptr;
    errno = 0;
    const long long value = std::wcstoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX) return std::nullopt;
    return value;
}

bool SameCredential(ISecurity& security, const RSMData& data,
                    const rsmfsm::ConfigRequest& request) {
    const std::string key = orlisk::Base64Decode(Unprotect(security, data.credentialKey));
    const std::wstring mac = Hex(HmacSha256(key, CredentialText(request)));
    return mac.size() == data.credentialMac.size() &&
           CRYPTO_memcmp(mac.data(), data.credentialMac.data(), mac.size() * sizeof(wchar_t)) == 0;
}

}  // namespace

std::shared_ptr<RSMData> RSMData::Create(ISecurity& security, const rsmfsm::ConfigRequest& request,
                                         const std::string& body, int expiresSeconds, Seconds now) {
    auto data = Timing(expiresSeconds, now);
    std::string key(kMacKeyBytes, '\0');
    orlisk::SecureRandomBytes(key.data(), key.size());
    data->userName = request.user;
    // The key is random bytes; the security layer protects text, so it goes as base64.
    data->credentialKey = Protect(security, orlisk::ToWideString(orlisk::Base64Encode(key)));
    data->credentialMac = Hex(HmacSha256(key, CredentialText(request)));
    data->host = request.url;
    data->userInfo = Protect(security, orlisk::Utf8ToWideString(body));
    return data;
}

std::shared_ptr<RSMData> RSMData::Timing(int expiresSeconds, Seconds now) {
    auto data = std::make_shared<RSMData>();
    data->downloadTime = Int64ToWString(now);
    data->expires = IntToWString(expiresSeconds);
    return data;
}

std::shared_ptr<RSMData> RSMData::Load(const ISettingsManager& settings, ISecurity& security,
                                       const rsmfsm::ConfigRequest& request, Seconds now) {
    auto data = ReadJson(settings.GetString(kSettingsKey));
    if (data->userName != request.user || data->host != request.url || data->ExpiresIn(now) <= 0 ||
        !SameCredential(security, *data, request)) {
        throw SettingNotFound(L"RSMData::Load: Didnt find matching cached data");
    }
    return data;
}

std::shared_ptr<RSMData> RSMData::ReadJson(const std::wstring& text) {
    boost::property_tree::wptree tree;
    std::wistringstream in(text);
    boost::property_tree::read_json(in, tree);
    auto data = std::make_shared<RSMData>();
    data->userName = tree.get<std::wstring>(L"userName");
    data->credentialMac = tree.get<std::wstring>(L"credential");
    data->credentialKey = tree.get<std::wstring>(L"credentialKey");
    data->host = tree.get<std::wstring>(L"host");
    data->downloadTime = tree.get<std::wstring>(L"downloadTime", L"");
    data->expires = tree.get<std::wstring>(L"expires", L"");
    data->userInfo = tree.get<std::wstring>(L"userInfo");
    return data;
}

std::wstring RSMData::WriteJson(const RSMData& data) {
    boost::property_tree::wptree tree;
    tree.put(L"userName", data.userName);
    tree.put(L"credential", data.credentialMac);
    tree.put(L"credentialKey", data.credentialKey);
    tree.put(L"host", data.host);
    tree.put(L"downloadTime", data.downloadTime);
    tree.put(L"expires", data.expires);
    tree.put(L"userInfo", data.userInfo);
    std::wostringstream out;
    boost::property_tree::write_json(out, tree, true);
    return out.str();
}

void RSMData::Store(ISettingsManager& settings) const {
    SettingsChangeSet changes(settings, 1);
    changes.SetString(kSettingsKey, WriteJson(*this));
}

int RSMData::ExpiresIn(Seconds now) const {
    const auto downloaded = ReadLong(downloadTime);
    const auto valid = ReadLong(expires);
    if (!downloaded || !valid) return 0;
    const long long left = *valid + *downloaded - now;
    return static_cast<int>(std::clamp<long long>(left, INT_MIN, INT_MAX));
}

std::string RSMData::Configuration(ISecurity& security) const {
    return Unprotect(security, userInfo);
}

}  // namespace mdl
