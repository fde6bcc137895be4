#include "client/api/client.h"

#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/TSocket.h>

#include <sys/socket.h>

#include <stdexcept>

#include "client/api/callservice.h"
#include "client/priv/eventrouter.h"
#include "client/priv/logsink.h"
#include "platform/localapikey.h"
#include "rpc/idl/RpcEngine.h"
#include "rpc/idl/wireconfiguration.h"
#include "rpc/idl/wireprotocol.h"
#include "rpc/ipc/ipctransport.h"

namespace varno {

namespace {

constexpr std::int32_t kApiVersion = 1;

}  // namespace

VarnoClient::VarnoClient(std::uint32_t serviceId, std::uint16_t port, std::uint64_t /*value*/,
                         const std::string& /*description*/, const std::string& channel)
    : serviceId_(serviceId), sharedMemory_(port == 0), key_(LocalApiKey::Read()) {
    VARNO_LOG(priv::LogSink::kProgress,
              "Starting client " + std::to_string(serviceId) + " on port " + std::to_string(port));
    std::shared_ptr<apache::thrift::transport::TTransport> inner;
    if (sharedMemory_) {
        inner = std::make_shared<priv::IpcTransport>(channel, serviceId, &connectionNumber_);
    } else {
        socket_ = rpc::MakeLoopbackSocket(port);
        inner = socket_;
    }
    transport_ = rpc::MakeFramedTransport(std::move(inner));
    protocol_ = std::make_shared<rpc::WireProtocol>(transport_);
    engine_ = std::make_unique<varno::remoting::priv::RpcEngineClient>(
        std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(protocol_, "RpcEngine"));
    callService_ = std::make_unique<CallService>(
        std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(protocol_, "CallService"),
        this);
    transport_->open();
}

VarnoClient::~VarnoClient() {
    disconnect();
    if (transport_ && transport_->isOpen()) transport_->close();
}

void VarnoClient::requireConnection() const {
    if (disconnected_ || !transport_ || !transport_->isOpen() || !engine_) {
        throw std::runtime_error("Not connected to server");
    }
}

void VarnoClient::start(std::int32_t clientType, const std::string& apiKey,
                        const std::string& vendorId, const std::string& vendorName,
                        const std::string& clientId, const std::string& clientName) {
    requireConnection();
    engine_->start(kApiVersion, apiKey.empty() ? key_ : apiKey, vendorId, vendorName, clientType,
                   clientId, clientName);
}

CallService* VarnoClient::getCallService() { return callService_.get(); }

void VarnoClient::setCallStateEventsHandler(
    std::unique_ptr<varno::remoting::CallStateEventsIf> handler) {
    openEventChannel();
    router_->setCallStateEventsHandler(std::move(handler));
}

void VarnoClient::setCallLifecycleEventsHandler(
    std::unique_ptr<varno::remoting::CallLifecycleEventsIf> handler) {
    openEventChannel();
    router_->setCallLifecycleEventsHandler(std::move(handler));
}

void VarnoClient::setEngineEventsHandler(std::unique_ptr<varno::remoting::EngineEventsIf> handler) {
    openEventChannel();
    router_->setEngineEventsHandler(std::move(handler));
}

void VarnoClient::openEventChannel() {
    requireConnection();
    if (router_) return;
    router_ = std::make_shared<priv::EventRouter>(key_);
    if (sharedMemory_) {
        router_->startWithIpc(serviceId_, connectionNumber_);
        // The number travels as i32; the engine numbers its connections from 1 upwards.
        engine_->openIpcEventChannel(priv::EventRouter::getIpcChannelName(serviceId_),
                                     static_cast<std::int32_t>(connectionNumber_));
        return;
    }
    router_->startWithTcp();
    // The port travels as i16: ports above 32767 as their negative two's complement.
    engine_->openTcpEventChannel(static_cast<std::int16_t>(router_->getPort()));
}

void VarnoClient::setRequestTimeout(std::chrono::milliseconds timeout) {
    if (!socket_) return;
    socket_->setRecvTimeout(static_cast<int>(timeout.count()));
    socket_->setSendTimeout(static_cast<int>(timeout.count()));
}

void VarnoClient::disconnect() {
    if (disconnected_.exchange(true)) return;
    if (router_) router_->stop();
    // Another thread may be inside a request: the socket is shut down, not closed under it,
    // and the objects it uses stay until the destructor.
    if (socket_) {
        if (socket_->isOpen()) ::shutdown(socket_->getSocketFD(), SHUT_RDWR);
    } else if (transport_ && transport_->isOpen()) {
        transport_->close();
    }
}

}  // namespace varno
