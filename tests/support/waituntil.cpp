#include "support/waituntil.h"

#include <fstream>
#include <thread>

namespace testsupport {

bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

bool WaitForFirstLine(const std::filesystem::path& path, const std::string& line,
                      std::chrono::milliseconds timeout) {
    return WaitUntil(
        [&] {
            std::ifstream file(path);
            std::string first;
            return std::getline(file, first) && first == line;
        },
        timeout);
}

}  // namespace testsupport
