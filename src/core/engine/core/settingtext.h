#pragma once

#include <optional>
#include <string>

namespace mdl {

// How the settings stores keep numbers and switches as text: integers in decimal, booleans as
// "1" and "0". Stateless; any thread.

// An optional sign and decimal digits, nothing else, within the range of int; otherwise none.
std::optional<int> ParseSettingInt(const std::wstring& text);
// An integer text of value 1 or 0 ("+1" and "001" count); otherwise none.
std::optional<bool> ParseSettingBool(const std::wstring& text);

std::wstring FormatSettingInt(int value);
std::wstring FormatSettingBool(bool value);

}  // namespace mdl
