#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace apache::thrift::transport {
class TSocket;
}

namespace api {

// One accepted client connection as the server's limits see it: counted among the live
// connections while it lives, and given only a short time from its acceptance to identify
// itself, however many other requests it sends meanwhile. Made by the processor factory on the
// server's thread; shared by the connection's engine handler and processor.
class ClientConnection {
public:
    ClientConnection(std::shared_ptr<std::atomic<int>> live,
                     std::shared_ptr<apache::thrift::transport::TSocket> socket);
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    // The client completed start: it may stay idle from now on. Connection thread.
    void markStarted();

    // Whether the connection may go on to its next request: it has started, or its time to
    // start has not run out, and the wait for the next request ends when that time does.
    // Connection thread.
    bool mayContinue();

private:
    std::shared_ptr<std::atomic<int>> live_;
    std::weak_ptr<apache::thrift::transport::TSocket> socket_;
    const std::chrono::steady_clock::time_point startDeadline_;
    std::atomic<bool> started_{false};
};

}  // namespace api
