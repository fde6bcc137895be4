#pragma once

#include <string>
#include <utility>
#include <vector>

namespace gui {

// What an Options page hands the dialog at OK: (key, text) pairs in the order they are stored.
using SettingsPairs = std::vector<std::pair<std::wstring, std::wstring>>;

}  // namespace gui
