#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace labserver {

// Follows a log that another process appends to, as "tail -f" does: from the end it has when
// followed, each complete line that is appended later goes to `take` on the follower's own
// thread, in order; a line still being written waits for its end. The file may appear later.
// Stops with its destructor.
class LogFollower {
public:
    LogFollower(std::filesystem::path file, std::function<void(const std::string&)> take,
                std::chrono::milliseconds interval = std::chrono::milliseconds(50));
    ~LogFollower();
    LogFollower(const LogFollower&) = delete;
    LogFollower& operator=(const LogFollower&) = delete;

private:
    void Run();
    // Hands on the complete lines appended since the last look.
    void ReadNew();

    const std::filesystem::path file_;
    const std::function<void(const std::string&)> take_;
    const std::chrono::milliseconds interval_;
    std::uintmax_t offset_ = 0;
    std::string partial_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace labserver
