#include "rpc/server/clientconnection.h"

#include <algorithm>

#include <thrift/transport/TSocket.h>

#include "rpc/server/rpcserversocket.h"

namespace api {

ClientConnection::ClientConnection(std::shared_ptr<std::atomic<int>> live,
                                   std::shared_ptr<apache::thrift::transport::TSocket> socket)
    : live_(std::move(live)),
      socket_(socket),
      startDeadline_(std::chrono::steady_clock::now() + RpcServerSocket::kStartTimeout) {
    ++*live_;
}

ClientConnection::~ClientConnection() { --*live_; }

void ClientConnection::markStarted() {
    started_ = true;
    if (auto socket = socket_.lock()) socket->setRecvTimeout(0);
}

bool ClientConnection::mayContinue() {
    if (started_) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        startDeadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Each receive would otherwise wait the whole start time afresh.
    if (auto socket = socket_.lock())
        socket->setRecvTimeout(static_cast<int>(std::max<std::int64_t>(left.count(), 1)));
    return true;
}

}  // namespace api
