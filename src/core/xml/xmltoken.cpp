#include "xml/xmltoken.h"

#include <cstdint>
#include <limits>
#include <locale>

namespace {

bool ToBool(const std::wstring& text) {
    static constexpr std::wstring_view kTrue = L"TRUE";
    if (text.size() != kTrue.size()) return false;
    const std::locale locale;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::toupper(text[i], locale) != kTrue[i]) return false;
    }
    return true;
}

// An optional sign followed by decimal digits only, within the 32-bit range; anything else is 0.
std::int32_t ToInt32(const std::wstring& text) {
    std::size_t pos = 0;
    const bool negative = !text.empty() && text[0] == L'-';
    if (!text.empty() && (text[0] == L'-' || text[0] == L'+')) pos = 1;
    if (pos == text.size()) return 0;
    const std::int64_t limit =
        negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                 : std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        if (text[pos] < L'0' || text[pos] > L'9') return 0;
        magnitude = magnitude * 10 + (text[pos] - L'0');
        if (magnitude > limit) return 0;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

template <>
void XmlToken<bool>::SetValue(const std::wstring& value) {
    setter_(ToBool(value));
}

template <>
void XmlToken<int>::SetValue(const std::wstring& value) {
    setter_(ToInt32(value));
}

// long keeps the 32-bit range of the documents' integers although it is wider here.
template <>
void XmlToken<long>::SetValue(const std::wstring& value) {
    setter_(ToInt32(value));
}

template <>
void XmlToken<std::wstring>::SetValue(const std::wstring& value) {
    setter_(value);
}

void XmlToken<std::wstring&>::SetValue(const std::wstring& value) { *target_ = value; }
