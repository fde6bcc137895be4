#include "orliskutils/storedsetting.h"

#include "orliskutils/base64.h"
#include "orliskutils/rc4.h"
#include "orliskutils/textconversion.h"

namespace orlisk {

namespace {

std::string Scramble(std::string_view key, std::string_view data) {
    if (key.empty() || data.empty()) return {};
    return Rc4(key).Apply(data);
}

}  // namespace

std::wstring EncodeStoredSetting(std::string_view key, std::wstring_view value) {
    return ToWideString(Base64Encode(Scramble(key, ToNarrowString(value))));
}

std::wstring DecodeStoredSetting(std::string_view key, std::wstring_view stored) {
    return Utf8ToWideString(Scramble(key, Base64Decode(WideToNarrow(stored))));
}

std::wstring EncodeBase64Bytes(std::wstring_view bytes) {
    return ToWideString(Base64Encode(WideToNarrow(bytes)));
}

}  // namespace orlisk
