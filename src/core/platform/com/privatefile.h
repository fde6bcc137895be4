#pragma once

#include <filesystem>
#include <string_view>

namespace com {

// Replaces `file` with `content` in one step (a temporary beside it, synced, then renamed), so
// readers see the old file or the new one, never half of one; the new file is private to the
// user (0600). False with errno set when it cannot; the old file is then untouched.
bool ReplacePrivateFile(const std::filesystem::path& file, std::string_view content);

}  // namespace com
