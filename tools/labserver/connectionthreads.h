#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

namespace labserver {

// The threads that serve a server's accepted connections, one each. They are joined rather than
// left to end on their own: what a thread holds until its very end (OpenSSL's per-thread state
// among it) is freed only then, and a server gone while one was still ending left that behind at
// the program's exit. A thread that has served its connection is joined at the next start; Stop
// shuts every open connection down and joins every thread. Owned by its server; Start and Stop
// may be called from any thread.
class ConnectionThreads {
public:
    using Serve = std::function<void(boost::asio::ip::tcp::socket&)>;

    ConnectionThreads() = default;
    ~ConnectionThreads();
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    // Serves `socket` with `serve` on a thread of its own, which closes the socket once `serve`
    // returns. After Stop the socket is closed at once instead.
    void Start(boost::asio::ip::tcp::socket socket, Serve serve);
    // Shuts every open connection down, so that its thread stops reading, and returns once every
    // thread has ended. No connection is served after it.
    void Stop();

private:
    // With `mutex_` held. A served thread takes the mutex no more, so its end is not waited long.
    void JoinServed();

    std::mutex mutex_;
    // Sockets that are open: taken out before they are closed, so a number shut down is never
    // one the system has given to another socket since.
    std::set<int> open_;
    std::vector<std::thread> threads_;
    std::vector<std::thread::id> served_;
    bool stopping_ = false;
};

}  // namespace labserver
