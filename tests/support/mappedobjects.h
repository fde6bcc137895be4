#pragma once

#include <string>

namespace testsupport {

// Whether this process has mapped a shared object whose file name starts with `prefix`
// ("libcurl", "libdialcraft-media.so"), read from /proc/self/maps.
bool IsMapped(const std::string& prefix);

}  // namespace testsupport
