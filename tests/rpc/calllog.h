#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace rpctest {

// What handlers and listeners were called with, one line per call ("start 1 key ..."), in
// order; any thread.
class CallLog {
public:
    void Add(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool Contains(const std::string& line) {
        std::lock_guard lock(mutex_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace rpctest
