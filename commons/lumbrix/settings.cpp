#include "lumbrix/settings.h"

#include <charconv>

#include "orliskutils/textconversion.h"

namespace lumbrix {

namespace {

constexpr std::size_t kMaxValueBytes = 399;

std::string Utf8(const std::wstring& text) { return orlisk::ToNarrowString(text); }

}  // namespace

Settings::Settings(std::filesystem::path file) : file_(std::move(file)) {}

bool Settings::GetString(const std::wstring& section, const std::wstring& key,
                         const std::wstring& defaultValue, std::wstring& out) const {
    auto stored = file_.Read(Utf8(section), Utf8(key));
    if (!stored || stored->empty()) {
        out = defaultValue;
        return false;
    }
    if (stored->size() > kMaxValueBytes) stored->resize(kMaxValueBytes);
    out = orlisk::Utf8ToWideString(*stored);
    return true;
}

bool Settings::GetString(const std::wstring& section, const std::wstring& key,
                         std::wstring& value) const {
    const std::wstring defaultValue = value;
    return GetString(section, key, defaultValue, value);
}

bool Settings::GetInt(const std::wstring& section, const std::wstring& key, int defaultValue,
                      int& out) const {
    out = defaultValue;
    std::wstring text;
    if (!GetString(section, key, L"", text)) return false;
    const std::string narrow = Utf8(text);
    const char* first = narrow.data();
    const char* last = first + narrow.size();
    // from_chars takes "-" but not "+"; a sign alone or "+-" is still refused below.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return false;
    out = value;
    return true;
}

bool Settings::GetInt(const std::wstring& section, const std::wstring& key, int& out) const {
    return GetInt(section, key, 0, out);
}

void Settings::SetString(const std::wstring& section, const std::wstring& key,
                         const std::wstring& value) {
    file_.Write(Utf8(section), Utf8(key), Utf8(value));
}

void Settings::SetInt(const std::wstring& section, const std::wstring& key, int value) {
    SetString(section, key, std::to_wstring(value));
}

}  // namespace lumbrix
