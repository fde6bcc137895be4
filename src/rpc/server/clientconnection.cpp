#include "rpc/server/clientconnection.h"

#include <thrift/transport/TSocket.h>

namespace api {

ClientConnection::ClientConnection(std::shared_ptr<std::atomic<int>> live,
                                   std::shared_ptr<apache::thrift::transport::TSocket> socket)
    : live_(std::move(live)), socket_(socket) {
    ++*live_;
}

ClientConnection::~ClientConnection() { --*live_; }

void ClientConnection::markStarted() {
    if (auto socket = socket_.lock()) socket->setRecvTimeout(0);
}

}  // namespace api
