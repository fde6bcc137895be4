#include "support/threadsnamed.h"

#include <filesystem>
#include <fstream>
#include <string_view>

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

std::uint64_t SleepsOfThreadsNamed(const std::string& name) {
    std::uint64_t sleeps = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string found;
        if (!std::getline(comm, found) || found != name) continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            constexpr std::string_view kKey = "voluntary_ctxt_switches:";
            if (line.rfind(kKey, 0) == 0) sleeps += std::stoull(line.substr(kKey.size()));
        }
    }
    return sleeps;
}

}  // namespace testsupport
