#include "rpc/events/eventrelay.h"

#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include "rpc/events/calllifecycleevents.h"
#include "rpc/events/callstateevents.h"
#include "rpc/events/engineevents.h"
#include "rpc/idl/keyedserversocket.h"
#include "rpc/idl/wireconfiguration.h"
#include "rpc/idl/wireprotocol.h"
#include "rpc/ipc/ipctransport.h"

namespace api {

namespace {

using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;

// "localhost" as the client may have bound it: IPv4 first, then IPv6.
std::shared_ptr<TSocket> ConnectToClient(std::uint16_t port) {
    for (const char* address : {rpc::kLoopbackAddress, "::1"}) {
        auto socket = std::make_shared<TSocket>(address, port, rpc::WireConfiguration());
        socket->setSendTimeout(static_cast<int>(EventRelay::kSendTimeout.count()));
        try {
            socket->open();
            return socket;
        } catch (const TTransportException&) {
            if (std::string(address) == "::1") throw;
        }
    }
    throw TTransportException(TTransportException::NOT_OPEN, "no client on the port");
}

}  // namespace

EventRelay::EventRelay(std::uint16_t port, const std::string& key, std::uint32_t id) : id_(id) {
    auto socket = ConnectToClient(port);
    rpc::KeyedServerSocket::PresentKey(*socket, key);
    build(socket);
}

EventRelay::EventRelay(const std::string& channel, std::int32_t serviceId, std::uint32_t id)
    : id_(id) {
    auto transport = std::make_shared<varno::priv::IpcTransport>(
        channel, static_cast<std::uint32_t>(serviceId), nullptr);
    transport->open();
    build(transport);
}

void EventRelay::build(std::shared_ptr<apache::thrift::transport::TTransport> raw) {
    using apache::thrift::protocol::TMultiplexedProtocol;
    queue_ = std::make_unique<AsyncEventQueue>(id_);
    transport_ = rpc::MakeFramedTransport(std::move(raw));
    protocol_ = std::make_shared<rpc::WireProtocol>(transport_);
    engineEvents_ = std::make_shared<EngineEvents>(
        std::make_shared<TMultiplexedProtocol>(protocol_, "EngineEvents"), *queue_, id_);
    callStateEvents_ = std::make_shared<CallStateEvents>(
        std::make_shared<TMultiplexedProtocol>(protocol_, "CallStateEvents"), *queue_, id_);
    callLifecycleEvents_ = std::make_shared<CallLifecycleEvents>(
        std::make_shared<TMultiplexedProtocol>(protocol_, "CallLifecycleEvents"), *queue_, id_);
}

EventRelay::~EventRelay() {
    queue_.reset();
    try {
        close();
    } catch (const std::exception&) {
        // The client is gone already: nothing is left to close.
    }
}

bool EventRelay::isOpen() const { return transport_ && transport_->isOpen(); }

void EventRelay::close() {
    if (!transport_) return;
    try {
        transport_->close();
    } catch (const TTransportException& e) {
        if (e.getType() != TTransportException::INTERRUPTED) throw;
    }
}

}  // namespace api
