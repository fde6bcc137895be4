#include "rpc/server/rpcserversocket.h"

#include <thread>

#include <thrift/TOutput.h>
#include <thrift/transport/PlatformSocket.h>

#include "rpc/idl/wireconfiguration.h"
#include "rpc/server/clientsocket.h"

namespace api {

namespace {

using apache::thrift::transport::TTransportException;

}  // namespace

RpcServerSocket::RpcServerSocket(std::uint16_t port) : TServerSocket(rpc::kLoopbackAddress, port) {
    setSendTimeout(static_cast<int>(kSendTimeout.count()));
}

void RpcServerSocket::listen() {
    if (getSocketFD() == THRIFT_INVALID_SOCKET) TServerSocket::listen();
}

std::shared_ptr<apache::thrift::transport::TTransport> RpcServerSocket::acceptImpl() {
    std::shared_ptr<apache::thrift::transport::TTransport> client;
    try {
        client = TServerSocket::acceptImpl();
    } catch (const TTransportException& e) {
        if (e.getType() == TTransportException::INTERRUPTED) throw;
        // Out of descriptors or memory: the next accept may succeed once some are freed.
        apache::thrift::GlobalOutput.printf("RpcServerSocket::acceptImpl: %s", e.what());
        std::this_thread::sleep_for(kAcceptPause);
        throw TTransportException(TTransportException::CLIENT_DISCONNECT, e.what());
    }
    if (slots_->admit(static_cast<ClientSocket&>(*client))) return client;
    client->close();
    throw TTransportException(TTransportException::CLIENT_DISCONNECT, "no place for the client");
}

std::shared_ptr<apache::thrift::transport::TSocket> RpcServerSocket::createSocket(
    THRIFT_SOCKET client) {
    return std::make_shared<ClientSocket>(
        client, interruptableChildren_ ? pChildInterruptSockReader_ : nullptr, slots_,
        kStartTimeout);
}

}  // namespace api
