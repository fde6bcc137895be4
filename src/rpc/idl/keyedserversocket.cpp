/*
 * Puts a key check between accepting a TCP connection and serving it. The connecting side sends
 * its key through PresentKey; acceptImpl reads exactly as many bytes as its own key has, then
 * returns the connection or closes it and throws. The key travels without a length, so both sides
 * must agree on its size.
 */
#include "rpc/idl/keyedserversocket.h"

#include <thrift/TOutput.h>
#include <thrift/transport/TSocket.h>

#include "rpc/idl/samekey.h"
#include "rpc/idl/wireconfiguration.h"

namespace rpc {

KeyedServerSocket::KeyedServerSocket(std::uint16_t port, std::string key)
    : TServerSocket(kLoopbackAddress, port), key_(std::move(key)) {}

void KeyedServerSocket::listen() {
    if (!isOpen()) TServerSocket::listen();
}

void KeyedServerSocket::PresentKey(apache::thrift::transport::TTransport& connection,
                                   const std::string& key) {
    connection.write(reinterpret_cast<const std::uint8_t*>(key.data()),
                     static_cast<std::uint32_t>(key.size()));
    connection.flush();
}

std::shared_ptr<apache::thrift::transport::TTransport> KeyedServerSocket::acceptImpl() {
    using apache::thrift::transport::TTransportException;
    auto client = TServerSocket::acceptImpl();
    auto socket = std::dynamic_pointer_cast<apache::thrift::transport::TSocket>(client);
    std::string presented(key_.size(), '\0');
    try {
        if (!socket) throw TTransportException(TTransportException::UNKNOWN, "not a socket");
        socket->setRecvTimeout(static_cast<int>(kKeyTimeout.count()));
        socket->readAll(reinterpret_cast<std::uint8_t*>(presented.data()),
                        static_cast<std::uint32_t>(presented.size()));
        // Lifts the limit again: it was meant for the key alone, and an idle client must not be
        // dropped by it.
        socket->setRecvTimeout(0);
    } catch (const TTransportException&) {
        // An empty string never passes SameKey, so a time-out or early close is refused like a
        // wrong key.
        presented.clear();
    }
    if (SameKey(key_, presented)) return client;
    apache::thrift::GlobalOutput(
        "KeyedServerSocket::acceptImpl refused a connection without the key");
    client->close();
    // Thrift's server loop continues after this type, whereas INTERRUPTED would end it.
    throw TTransportException(TTransportException::CLIENT_DISCONNECT, "connection without the key");
}

}  // namespace rpc
