#pragma once

#include <filesystem>

// Where the program writes its log files: $XDG_STATE_HOME/dialcraft/logs. The XDG base
// directory rules ignore an XDG_STATE_HOME that is unset, empty or relative, and fall back to
// $HOME/.local/state. Throws std::runtime_error when neither is set. Any thread.
std::filesystem::path DefaultLogFolder();

// The log files' name prefix.
inline constexpr wchar_t kLogFilePrefix[] = L"dialcraft";
