#pragma once

#include <filesystem>

namespace mdl {

// The per-user base folders of the XDG base directories: the variable when it holds
// an absolute path, otherwise its default below $HOME. Any thread.
std::filesystem::path XdgConfigHome();  // $XDG_CONFIG_HOME or ~/.config
std::filesystem::path XdgDataHome();    // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path XdgStateHome();   // $XDG_STATE_HOME or ~/.local/state
std::filesystem::path XdgCacheHome();   // $XDG_CACHE_HOME or ~/.cache

}  // namespace mdl
