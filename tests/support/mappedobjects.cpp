#include "support/mappedobjects.h"

#include <fstream>

namespace testsupport {

bool IsMapped(const std::string& prefix) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string name = line.substr(slash + 1);
        if (name.find(".so") != std::string::npos && name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

}  // namespace testsupport
