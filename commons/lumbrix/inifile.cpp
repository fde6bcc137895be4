#include "lumbrix/inifile.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "lumbrix/lumbrixexception.h"
#include "platform/com/privatefile.h"

namespace lumbrix {

namespace {

// A settings file larger than this is not ours; only its start is read.
constexpr std::streamsize kMaxFileBytes = 1 << 20;

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string content(static_cast<std::size_t>(kMaxFileBytes), '\0');
    in.read(content.data(), kMaxFileBytes);
    content.resize(static_cast<std::size_t>(in.gcount()));
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

bool SameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The section a "[name]" line opens, or none for any other line.
std::optional<std::string> SectionOf(const std::string& line) {
    const std::string trimmed = Trim(line);
    if (trimmed.size() < 2 || trimmed.front() != '[') return std::nullopt;
    const auto close = trimmed.find(']');
    if (close == std::string::npos) return std::nullopt;
    return Trim(std::string_view(trimmed).substr(1, close - 1));
}

// The key of a "key=value" line and where its value starts.
std::optional<std::pair<std::string, std::size_t>> KeyOf(const std::string& line) {
    const auto equals = line.find('=');
    if (equals == std::string::npos || SectionOf(line)) return std::nullopt;
    return std::make_pair(Trim(std::string_view(line).substr(0, equals)), equals + 1);
}

bool Unsafe(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void WriteLines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    std::string content;
    for (const std::string& line : lines) content += line + "\n";
    if (!com::ReplacePrivateFile(path, content)) LUMBRIX_THROW("Can't WritePrivateProfileString");
}

}  // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {}

std::optional<std::string> IniFile::Read(const std::string& section, const std::string& key) const {
    bool inSection = false;
    for (const std::string& line : ReadLines(path_)) {
        if (const auto opened = SectionOf(line)) {
            inSection = SameName(*opened, section);
            continue;
        }
        if (!inSection) continue;
        const auto found = KeyOf(line);
        if (found && SameName(found->first, key)) return line.substr(found->second);
    }
    return std::nullopt;
}

void IniFile::Write(const std::string& section, const std::string& key, const std::string& value) {
    if (Unsafe(section) || Unsafe(key) || Unsafe(value) || section.find(']') != std::string::npos ||
        key.find('=') != std::string::npos || Trim(key).empty() || SectionOf(key)) {
        errno = EINVAL;
        LUMBRIX_THROW("Can't WritePrivateProfileString");
    }
    std::vector<std::string> lines = ReadLines(path_);
    const std::string entry = key + "=" + value;
    bool inSection = false;
    std::optional<std::size_t> sectionEnd;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto opened = SectionOf(lines[i])) {
            if (inSection) break;
            inSection = SameName(*opened, section);
            if (inSection) sectionEnd = i + 1;
            continue;
        }
        if (!inSection) continue;
        const auto found = KeyOf(lines[i]);
        if (found && SameName(found->first, key)) {
            lines[i] = entry;
            WriteLines(path_, lines);
            return;
        }
        if (!Trim(lines[i]).empty()) sectionEnd = i + 1;
    }
    if (sectionEnd) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), entry);
    } else {
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    }
    WriteLines(path_, lines);
}

}  // namespace lumbrix
