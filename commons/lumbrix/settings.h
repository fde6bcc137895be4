#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "lumbrix/inifile.h"

namespace lumbrix {

// Typed access to one of the add-in's ini files. Values are UTF-8 in the file, so every code
// point survives the round trip. Reads never fail: anything missing or unreadable yields the
// default. Used on the host's loop thread.
class Settings {
public:
    explicit Settings(std::filesystem::path file);
    virtual ~Settings() = default;

    const std::filesystem::path& Path() const { return file_.Path(); }

    // False, with `out` set to the default, when the value is missing or empty; values are cut
    // to their first 399 bytes, as the add-in always read them.
    bool GetString(const std::wstring& section, const std::wstring& key,
                   const std::wstring& defaultValue, std::wstring& out) const;
    bool GetString(const std::wstring& section, const std::wstring& key, std::wstring& value) const;
    // Optional sign and decimal digits only, in the 32-bit range; else the default and false.
    bool GetInt(const std::wstring& section, const std::wstring& key, int defaultValue,
                int& out) const;
    bool GetInt(const std::wstring& section, const std::wstring& key, int& out) const;

    // Written through to the file at once; throws LumbrixException
    // "Can't WritePrivateProfileString" when it cannot be, or when the text holds a line break.
    void SetString(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    void SetInt(const std::wstring& section, const std::wstring& key, int value);

private:
    IniFile file_;
};

}  // namespace lumbrix
