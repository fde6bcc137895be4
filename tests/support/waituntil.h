#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace testsupport {

// Asks `ready` again every `interval` until it answers true (returns true) or `timeout` passes
// (returns false). For conditions that have no event to wait on, such as a daemon starting to
// answer; `ready` may throw to give up early.
bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(50));

// True once the file at `path` begins with the line `line` (a child's "ready"), within `timeout`.
bool WaitForFirstLine(const std::filesystem::path& path, const std::string& line,
                      std::chrono::milliseconds timeout);

}  // namespace testsupport
