#pragma once

#include <filesystem>

// The program's private folder for sockets and locks: $XDG_RUNTIME_DIR/dialcraft, or
// /tmp/dialcraft-<uid> where no runtime folder is given (as for root in CI). Created 0700 when
// missing; throws std::runtime_error when it exists but belongs to someone else or others may
// enter it, since a socket there would then be open to them. Any thread.
std::filesystem::path RuntimeFolder();
