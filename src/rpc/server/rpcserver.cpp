/*
 * Runs a Thrift server on a thread of its own and tracks the handlers whose clients have started.
 * startWithTcp registers and binds a port on the caller's thread, so failures there reach the
 * caller, and then hands serving to the run thread. onStarted advertises the service, and stop
 * withdraws it before ending the server. The handler set has its own mutex and is filled and
 * emptied by the handlers themselves.
 */
#include "rpc/server/rpcserver.h"

#include <stdexcept>
#include <vector>

#include <thrift/TOutput.h>
#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TTransportException.h>

#include "engine/webserver/stoppableswitcher.h"
#include "orliskutils/logstatement.h"
#include "platform/threadname.h"
#include "rpc/events/rpclog.h"
#include "rpc/idl/framedtransportfactory.h"
#include "rpc/idl/wireprotocolfactory.h"
#include "rpc/registry/freeport.h"
#include "rpc/registry/serviceregistry.h"
#include "rpc/server/processorfactory.h"
#include "rpc/server/rpcserversocket.h"
#include "rpc/server/servereventrouter.h"

namespace api {

namespace {

void LogThriftError(const char* text) { ORLISK_LOG(RpcLog(), orlisk::sev::error) << text; }

}  // namespace

RpcServer& RpcServer::instance() {
    static RpcServer server;
    return server;
}

// Thrift's output function is global to the process, so messages from all Thrift code go to the
// RPC log until the destructor restores the default.
RpcServer::RpcServer() { apache::thrift::GlobalOutput.setOutputFunction(&LogThriftError); }

RpcServer::~RpcServer() {
    // A program that ended without stopping the server must not end in std::terminate.
    if (runThread_.joinable()) runThread_.detach();
    apache::thrift::GlobalOutput.setOutputFunction(&apache::thrift::TOutput::errorTimeWrapper);
}

void RpcServer::startWithTcp(const RpcServices& services, std::uint16_t port) {
    // The thread stays joinable even after serve has returned by itself, so a new start needs a
    // stop first.
    if (runThread_.joinable()) throw std::logic_error("The RPC server runs already");
    // Made once and kept across stops, so a later start registers through the same object.
    if (!registry_) registry_ = std::make_unique<tcp_pnp::ServiceRegistry>(kServiceName, false);
    listen(port);
    ORLISK_LOG(RpcLog(), orlisk::sev::info)
        << "Starting RPC server on " << (port == 0 ? "allocated" : "fixed") << " port "
        << std::to_string(port_);
    switcher_ = std::make_shared<mdl::webserver::StoppableSwitcher>();
    auto factory = std::make_shared<ProcessorFactory>(*this, services, *switcher_);
    server_ = std::make_shared<apache::thrift::server::TThreadedServer>(
        factory, socket_, std::make_shared<rpc::FramedTransportFactory>(),
        std::make_shared<rpc::WireProtocolFactory>());
    server_->setServerEventHandler(std::make_shared<ServerEventRouter>(*this));
    // std::thread has no timed join; the promise gives stop something it can wait on with a limit.
    std::promise<void> done;
    runDone_ = done.get_future();
    // The lambda's own copies of the server and the switcher keep both alive after stop has reset
    // the members and detached the thread.
    runThread_ = std::thread([this, done = std::move(done), server = server_,
                              switcher = switcher_]() mutable { run(std::move(done)); });
}

void RpcServer::listen(std::uint16_t port) {
    // The registry only sees that nothing answers on a port; another process may bind it before
    // this one does. Ports found taken stay reserved until this call ends, so that the next
    // choice passes them by.
    struct TakenElsewhere {
        std::vector<std::uint16_t> ports;
        // Runs on success and on a throw alike, so no reservation outlives the call.
        ~TakenElsewhere() {
            for (const auto taken : ports) tcp_pnp::releasePort(taken);
        }
    } takenElsewhere;
    while (true) {
        try {
            port_ = port == 0 ? registry_->registerService(kFirstPort, kLastPort, "")
                              : registry_->registerService(port, "");
        } catch (...) {
            registry_->unregisterService();
            port_ = 0;
            throw;
        }
        socket_ = std::make_shared<RpcServerSocket>(port_);
        try {
            socket_->listen();
            return;
        } catch (const apache::thrift::transport::TTransportException&) {
            socket_.reset();
            // A fixed port gets one try. With port 0 the list holds nine ports when the tenth bind
            // fails, and 9 + 1 reaches kListenAttempts, so that error goes to the caller.
            if (port != 0 || takenElsewhere.ports.size() + 1 >= kListenAttempts) {
                registry_->unregisterService();
                port_ = 0;
                throw;
            }
            takenElsewhere.ports.push_back(port_);
        }
    }
}

void RpcServer::run(std::promise<void> done) {
    SetThreadName("RpcServer::run");
    ORLISK_LOG(RpcLog(), orlisk::sev::trace) << "Starting RPC server thread";
    try {
        server_->serve();
    } catch (const std::exception& e) {
        // Logged and not passed on, because an exception leaving a thread's function ends the
        // program.
        ORLISK_LOG(RpcLog(), orlisk::sev::error) << "Error in RPC server thread: " << e.what();
    }
    // Also reached after a logged error, so stop need not wait out its limit.
    done.set_value();
}

bool RpcServer::isRunning() const { return server_ && runThread_.joinable(); }

// Each step checks for what it needs, so calling this without a start, or twice, is harmless.
// Unregistering comes first so that the registry stops offering a server that is about to end.
void RpcServer::stop() {
    if (registry_) registry_->unregisterService();
    // First: requests waiting for this thread answer at once instead of holding the stop.
    if (switcher_) switcher_->Close();
    if (server_) server_->stop();
    if (runThread_.joinable()) {
        // Ready means serve has returned, so the join waits only for the thread's last statements.
        if (runDone_.wait_for(kStopBound) == std::future_status::ready) {
            runThread_.join();
        } else {
            ORLISK_LOG(RpcLog(), orlisk::sev::warning)
                << "RpcServer::stop: connections still open; leaving them behind";
            runThread_.detach();
        }
    }
    if (socket_) socket_->close();
    port_ = 0;
    server_.reset();
    socket_.reset();
    switcher_.reset();
}

std::uint32_t RpcServer::serviceId() const { return registry_ ? registry_->getServiceId() : 0; }

// The caller must keep the returned pointer: when its last copy goes, the slot is disconnected.
RpcServer::Connection RpcServer::connectHandlerStarted(const HandlerSlot& slot) {
    return std::make_shared<boost::signals2::scoped_connection>(handlerStarted_.connect(slot));
}

// The mutex is not recursive, so the function must not add or remove a handler, nor drop the last
// reference to one, whose destructor calls removeHandler.
void RpcServer::forEachHandler(const std::function<void(EngineHandler&)>& function) {
    std::lock_guard lock(handlerMutex_);
    for (EngineHandler* handler : handlers_) function(*handler);
}

void RpcServer::addHandler(EngineHandler* handler) {
    {
        std::lock_guard lock(handlerMutex_);
        handlers_.insert(handler);
    }
    // Emitted after the lock is released, so a slot may call forEachHandler. Slots run on the
    // calling thread. A client that starts again adds no second entry to the set but does trigger
    // the signal again.
    handlerStarted_(handler);
}

// Waits for a running forEachHandler, so a handler being destroyed is not freed while that loop
// still uses it.
void RpcServer::removeHandler(EngineHandler* handler) {
    std::lock_guard lock(handlerMutex_);
    handlers_.erase(handler);
}

void RpcServer::onStarted() {
    ORLISK_LOG(RpcLog(), orlisk::sev::info) << "RPC server running. Start advertizing the service";
    try {
        // A failure here is only logged: the server goes on serving clients that already know the
        // port.
        registry_->setRunning();
    } catch (const std::exception& e) {
        ORLISK_LOG(RpcLog(), orlisk::sev::error)
            << "Error when advertizing RPC service: " << e.what();
    }
}

}  // namespace api
