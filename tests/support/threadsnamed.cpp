#include "support/threadsnamed.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>

namespace testsupport {

namespace {

// Calls `visit` with the /proc folder of each thread of this process named `name`. A thread can
// end between the listing and the read: its name then reads as nothing.
void ForEachThreadNamed(const std::string& name,
                        const std::function<void(const std::filesystem::path&)>& visit) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string found;
        if (std::getline(comm, found) && found == name) visit(task.path());
    }
}

}  // namespace

std::size_t ThreadsNamed(const std::string& name) {
    std::size_t count = 0;
    ForEachThreadNamed(name, [&](const std::filesystem::path&) { ++count; });
    return count;
}

std::uint64_t SleepsOfThreadsNamed(const std::string& name) {
    std::uint64_t sleeps = 0;
    ForEachThreadNamed(name, [&](const std::filesystem::path& task) {
        std::ifstream status(task / "status");
        for (std::string line; std::getline(status, line);) {
            constexpr std::string_view kKey = "voluntary_ctxt_switches:";
            if (line.rfind(kKey, 0) == 0) sleeps += std::stoull(line.substr(kKey.size()));
        }
    });
    return sleeps;
}

}  // namespace testsupport
