#pragma once

#include <atomic>
#include <memory>

namespace apache::thrift::transport {
class TSocket;
}

namespace api {

// One accepted client connection as the server's limits see it: counted among the live
// connections while it lives, and given only a short time to identify itself. Made by the
// processor factory on the server's thread; owned by the connection's engine handler.
class ClientConnection {
public:
    ClientConnection(std::shared_ptr<std::atomic<int>> live,
                     std::shared_ptr<apache::thrift::transport::TSocket> socket);
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    // The client completed start: it may stay idle from now on. Connection thread.
    void markStarted();

private:
    std::shared_ptr<std::atomic<int>> live_;
    std::weak_ptr<apache::thrift::transport::TSocket> socket_;
};

}  // namespace api
