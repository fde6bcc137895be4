#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

// Asks `ready` again every `interval` until it answers true (returns true) or `timeout` passes
// (returns false). For conditions that have no event to wait on, such as a daemon starting to
// answer; `ready` may throw to give up early.
bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(50));

}  // namespace testsupport
