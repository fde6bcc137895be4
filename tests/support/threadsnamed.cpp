#include "support/threadsnamed.h"

#include <filesystem>
#include <fstream>

namespace testsupport {

std::size_t ThreadsNamed(const std::string& name) {
    std::size_t count = 0;
    std::error_code error;
    // A thread can end between the listing and the read: its name then reads as nothing.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string found;
        if (std::getline(comm, found) && found == name) ++count;
    }
    return count;
}

}  // namespace testsupport
