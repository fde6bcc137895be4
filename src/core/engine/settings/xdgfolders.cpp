#include "engine/settings/xdgfolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace mdl {

namespace {

std::filesystem::path Home() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// Relative paths in the variables are invalid and ignored (XDG base directory rules).
std::filesystem::path FromEnvironment(const char* variable, const char* fallbackBelowHome) {
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    return Home() / fallbackBelowHome;
}

}  // namespace

std::filesystem::path XdgConfigHome() { return FromEnvironment("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path XdgDataHome() { return FromEnvironment("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path XdgStateHome() { return FromEnvironment("XDG_STATE_HOME", ".local/state"); }

std::filesystem::path XdgCacheHome() { return FromEnvironment("XDG_CACHE_HOME", ".cache"); }

}  // namespace mdl
