#include "logfollower.h"

#include <fstream>
#include <system_error>

namespace labserver {

LogFollower::LogFollower(std::filesystem::path file, std::function<void(const std::string&)> take,
                         std::chrono::milliseconds interval)
    : file_(std::move(file)), take_(std::move(take)), interval_(interval) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file_, error);
    offset_ = error ? 0 : size;
    thread_ = std::thread([this] { Run(); });
}

LogFollower::~LogFollower() {
    stop_ = true;
    thread_.join();
}

void LogFollower::Run() {
    while (!stop_) {
        ReadNew();
        std::this_thread::sleep_for(interval_);
    }
    // What was appended before the stop still counts.
    ReadNew();
}

void LogFollower::ReadNew() {
    std::error_code error;
    const auto size = std::filesystem::file_size(file_, error);
    if (error) return;
    // A log written anew starts from its beginning.
    if (size < offset_) {
        offset_ = 0;
        partial_.clear();
    }
    if (size == offset_) return;
    std::ifstream in(file_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string added(size - offset_, '\0');
    in.read(added.data(), static_cast<std::streamsize>(added.size()));
    added.resize(static_cast<std::size_t>(in.gcount()));
    offset_ += added.size();
    partial_ += added;
    std::size_t start = 0;
    for (auto end = partial_.find('\n'); end != std::string::npos;
         end = partial_.find('\n', start)) {
        take_(partial_.substr(start, end - start));
        start = end + 1;
    }
    partial_.erase(0, start);
}

}  // namespace labserver
