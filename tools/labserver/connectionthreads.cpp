/*
 * Runs each accepted connection on its own thread and, under one mutex, tracks the open sockets
 * and finished threads that Start and Stop act on.
 */
#include "connectionthreads.h"

#include <sys/socket.h>

#include <algorithm>

namespace labserver {

ConnectionThreads::~ConnectionThreads() { Stop(); }

void ConnectionThreads::Start(boost::asio::ip::tcp::socket socket, Serve serve) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    JoinServed();
    // Read before the socket is moved into the thread, which leaves this one without a handle.
    const int fd = socket.native_handle();
    open_.insert(fd);
    threads_.emplace_back([this, fd, s = std::move(socket), serve = std::move(serve)]() mutable {
        serve(s);
        std::lock_guard lock(mutex_);
        open_.erase(fd);
        served_.push_back(std::this_thread::get_id());
    });
}

void ConnectionThreads::Stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        threads = std::move(threads_);
        threads_.clear();
        served_.clear();
    }
    // Joined with the mutex released, because each serving thread takes it once more after `serve`
    // returns.
    for (auto& thread : threads) thread.join();
}

void ConnectionThreads::JoinServed() {
    std::erase_if(threads_, [&](std::thread& thread) {
        if (std::ranges::find(served_, thread.get_id()) == served_.end()) return false;
        thread.join();
        return true;
    });
    served_.clear();
}

}  // namespace labserver
