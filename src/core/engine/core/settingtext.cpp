#include "engine/core/settingtext.h"

#include <cerrno>
#include <climits>
#include <cwchar>

namespace mdl {

std::optional<int> ParseSettingInt(const std::wstring& text) {
    std::size_t digits = (!text.empty() && (text[0] == L'+' || text[0] == L'-')) ? 1 : 0;
    if (digits == text.size()) return std::nullopt;
    for (std::size_t i = digits; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
    }
    errno = 0;
    const long long value = std::wcstoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<bool> ParseSettingBool(const std::wstring& text) {
    const auto value = ParseSettingInt(text);
    if (!value || (*value != 0 && *value != 1)) return std::nullopt;
    return *value == 1;
}

std::wstring FormatSettingInt(int value) { return std::to_wstring(value); }

std::wstring FormatSettingBool(bool value) { return value ? L"1" : L"0"; }

}  // namespace mdl
