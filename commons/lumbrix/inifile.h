#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lumbrix {

// One ini file read and written by the add-in: "[section]" lines and "key=value" lines, names
// matched without regard to ASCII case, values kept byte for byte (UTF-8). Lines it does not
// understand are kept as they are. Each write replaces the file atomically (0600), so a crash
// never leaves half a file. Used on one thread.
class IniFile {
public:
    explicit IniFile(std::filesystem::path path);

    const std::filesystem::path& Path() const { return path_; }

    // The raw value, or none when the file, section or key is missing.
    std::optional<std::string> Read(const std::string& section, const std::string& key) const;

    // Throws LumbrixException "Can't WritePrivateProfileString" when a name or the value holds a
    // line break or NUL (no text may add keys or sections), a section name holds "]" or a key
    // "=", or the file cannot be written.
    void Write(const std::string& section, const std::string& key, const std::string& value);

private:
    std::filesystem::path path_;
};

}  // namespace lumbrix
