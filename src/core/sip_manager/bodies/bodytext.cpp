#include "sip_manager/bodies/bodytext.h"

#include <limits>

#include "orliskutils/textconversion.h"

namespace mdl::bodytext {
namespace {

constexpr std::wstring_view kSpace = L" \t\n\v\f\r";

}  // namespace

std::wstring Trim(std::wstring_view text) {
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::wstring_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kSpace);
    return std::wstring(text.substr(first, last - first + 1));
}

std::optional<std::int32_t> ToInt32(std::wstring_view text) {
    const bool negative = !text.empty() && text.front() == L'-';
    if (!text.empty() && (text.front() == L'-' || text.front() == L'+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t magnitude = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        magnitude = magnitude * 10 + (c - L'0');
        if (magnitude > limit) return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

sip::Uri ToUri(std::wstring_view text) { return sip::Uri(orlisk::ToNarrowString(text)); }

std::wstring FromUri(const sip::Uri& uri) { return orlisk::Utf8ToWideString(uri.toString()); }

}  // namespace mdl::bodytext
