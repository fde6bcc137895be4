#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

// The threads of this process now alive whose name (as the kernel keeps it, at most 15
// characters) is `name`.
std::size_t ThreadsNamed(const std::string& name);

}  // namespace testsupport
