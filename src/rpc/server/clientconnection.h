#pragma once

#include <memory>

namespace api {

class ClientSocket;

// One accepted client connection as its engine handler and processor see it: whether its client
// has started, and so may stay, or still has time to. Made by the processor factory on the
// server's thread; used on the connection's thread.
class ClientConnection {
public:
    explicit ClientConnection(std::shared_ptr<ClientSocket> socket);

    // The client completed start: it may stay idle from now on.
    void markStarted();

    // Whether the connection may go on to its next request: it has started, or its time to
    // start has not run out.
    bool mayContinue() const;

private:
    std::weak_ptr<ClientSocket> socket_;
};

}  // namespace api
