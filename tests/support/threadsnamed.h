#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

// The threads of this process now alive whose name (as the kernel keeps it, at most 15
// characters) is `name`.
std::size_t ThreadsNamed(const std::string& name);

// How often the threads of this process named `name` have gone to sleep so far (the kernel's
// voluntary context switches): a thread that wakes on a clock shows it in this count.
std::uint64_t SleepsOfThreadsNamed(const std::string& name);

}  // namespace testsupport
