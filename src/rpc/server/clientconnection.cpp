/*
 * Forwards a connection's start state to its socket through a weak reference; once the socket is
 * gone, mayContinue returns false.
 */
#include "rpc/server/clientconnection.h"

#include "rpc/server/clientsocket.h"

namespace api {

ClientConnection::ClientConnection(std::shared_ptr<ClientSocket> socket) : socket_(socket) {}

void ClientConnection::markStarted() {
    if (auto socket = socket_.lock()) socket->markStarted();
}

bool ClientConnection::mayContinue() const {
    const auto socket = socket_.lock();
    return socket && socket->mayContinue();
}

}  // namespace api
