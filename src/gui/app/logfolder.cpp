/*
 * Works out the log folder's path from the environment at each call and creates nothing on disk.
 */
#include "app/logfolder.h"

#include <cstdlib>
#include <stdexcept>

std::filesystem::path DefaultLogFolder() {
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    if (stateHome && std::filesystem::path(stateHome).is_absolute())
        return std::filesystem::path(stateHome) / "dialcraft" / "logs";
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset; it would otherwise give a path relative to the working
    // directory.
    if (!home || !*home) throw std::runtime_error("neither XDG_STATE_HOME nor HOME is set");
    return std::filesystem::path(home) / ".local" / "state" / "dialcraft" / "logs";
}
