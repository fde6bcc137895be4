#include "client/priv/eventrouter.h"

#include <thrift/server/TSimpleServer.h>

#include <stdexcept>

#include "client/priv/logsink.h"
#include "platform/threadname.h"
#include "rpc/idl/framedtransportfactory.h"
#include "rpc/idl/keyedserversocket.h"
#include "rpc/idl/multiplexedprocessor.h"
#include "rpc/idl/wireprotocolfactory.h"
#include "rpc/ipc/ipcservertransport.h"
#include "rpc/registry/freeport.h"

namespace varno::priv {

namespace {

constexpr std::uint16_t kFirstPort = 9000;
constexpr std::uint16_t kLastPort = 9999;

// Puts `handler` (or a do-nothing sink) under a new processor of its service.
template <class Processor, class Null, class Handler>
void Register(rpc::MultiplexedProcessor& processor, const char* service,
              std::unique_ptr<Handler> handler) {
    std::shared_ptr<Handler> shared = std::move(handler);
    if (!shared) shared = std::make_shared<Null>();
    processor.registerProcessor(service, std::make_shared<Processor>(shared));
}

}  // namespace

EventRouter::EventRouter(std::string key)
    : key_(std::move(key)), processor_(std::make_shared<rpc::MultiplexedProcessor>()) {
    setCallStateEventsHandler(nullptr);
    setCallLifecycleEventsHandler(nullptr);
    setEngineEventsHandler(nullptr);
}

EventRouter::~EventRouter() { stop(); }

std::uint16_t EventRouter::getPort() {
    // Bound before anyone hears of the port; a port taken between probe and bind is passed over.
    for (std::uint32_t first = kFirstPort; port_ == 0 && first <= kLastPort;) {
        const std::uint16_t port =
            tcp_pnp::findFreePort(static_cast<std::uint16_t>(first), kLastPort);
        if (port == 0) break;
        auto socket = std::make_shared<rpc::KeyedServerSocket>(port, key_);
        try {
            socket->listen();
            socket_ = std::move(socket);
            port_ = port;
        } catch (const apache::thrift::transport::TTransportException&) {
            first = port + 1u;
        }
    }
    if (port_ == 0) throw std::runtime_error("EventRouter: no free port from 9000 to 9999");
    return port_;
}

void EventRouter::startWithTcp() {
    const std::uint16_t port = getPort();
    VARNO_LOG(LogSink::kProgress, "Starting EventRouter on port " + std::to_string(port));
    doStart(socket_);
}

std::string EventRouter::getIpcChannelName(std::uint32_t serviceId) {
    return "varno-eng-evt_" + std::to_string(serviceId);
}

void EventRouter::startWithIpc(std::uint32_t serviceId, std::uint32_t connection) {
    VARNO_LOG(LogSink::kProgress, "Starting EventRouter with IPC");
    auto transport = std::make_shared<IpcServerTransport>(getIpcChannelName(serviceId), connection);
    // Published before the engine hears of the channel; serving listens again at no cost.
    transport->listen();
    doStart(std::move(transport));
}

void EventRouter::doStart(std::shared_ptr<apache::thrift::transport::TServerTransport> transport) {
    server_ = std::make_shared<apache::thrift::server::TSimpleServer>(
        processor_, std::move(transport), std::make_shared<rpc::FramedTransportFactory>(),
        std::make_shared<rpc::WireProtocolFactory>());
    thread_ = std::thread([this] { run(); });
}

void EventRouter::setCallStateEventsHandler(
    std::unique_ptr<varno::remoting::CallStateEventsIf> handler) {
    Register<varno::remoting::CallStateEventsProcessor, varno::remoting::CallStateEventsNull>(
        *processor_, "CallStateEvents", std::move(handler));
}

void EventRouter::setCallLifecycleEventsHandler(
    std::unique_ptr<varno::remoting::CallLifecycleEventsIf> handler) {
    Register<varno::remoting::CallLifecycleEventsProcessor,
             varno::remoting::CallLifecycleEventsNull>(*processor_, "CallLifecycleEvents",
                                                       std::move(handler));
}

void EventRouter::setEngineEventsHandler(std::unique_ptr<varno::remoting::EngineEventsIf> handler) {
    Register<varno::remoting::EngineEventsProcessor, varno::remoting::EngineEventsNull>(
        *processor_, "EngineEvents", std::move(handler));
}

void EventRouter::stop() {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

void EventRouter::run() {
    SetThreadName("EventRouter::run");
    VARNO_LOG(LogSink::kProgress, "Starting EventRouter thread");
    try {
        server_->serve();
    } catch (const std::exception& error) {
        VARNO_LOG(LogSink::kError, std::string("Error in EventRouter thread: ") + error.what());
    } catch (...) {
        VARNO_LOG(LogSink::kError, "Unknown error in EventRouter thread");
    }
}

}  // namespace varno::priv
