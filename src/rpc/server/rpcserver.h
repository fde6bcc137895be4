#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "rpc/server/rpcservices.h"

namespace apache::thrift::server {
class TThreadedServer;
}
namespace tcp_pnp {
class ServiceRegistry;
}
namespace mdl::webserver {
class StoppableSwitcher;
}

namespace api {

class EngineHandler;
class RpcServerSocket;

// The engine's RPC server, one per process: serves RpcEngine and CallService to local clients
// on a loopback TCP port advertised as "varno-eng-rpc" in the user's service registry, one
// thread per client connection, and keeps the set of handlers whose client has started.
// Started and stopped on the GUI thread, where the clients' call work runs; the handler set
// from any thread.
class RpcServer {
public:
    static constexpr const char* kServiceName = "varno-eng-rpc";
    static constexpr std::uint16_t kFirstPort = 9000;
    static constexpr std::uint16_t kLastPort = 9999;
    // How long stop waits for the connections to end before it leaves them behind.
    static constexpr std::chrono::milliseconds kStopBound{3000};
    // Free-looking ports tried before a start gives up when each is bound by another process.
    static constexpr std::size_t kListenAttempts = 10;

    using HandlerSlot = std::function<void(EngineHandler*)>;
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    static RpcServer& instance();
    ~RpcServer();
    RpcServer(const RpcServer&) = delete;
    RpcServer& operator=(const RpcServer&) = delete;

    // Registers on a free port of 9000..9999 (port 0) or on `port`, then serves it; returns
    // once the socket listens. Throws the registry's or the socket's error, and
    // std::logic_error while running.
    void startWithTcp(const RpcServices& services, std::uint16_t port = 0);
    bool isRunning() const;
    // Waiting requests answer "The API is shutting down."; bounded by kStopBound.
    void stop();
    // 0 when not registered.
    std::uint32_t serviceId() const;
    std::uint16_t port() const { return port_; }

    Connection connectHandlerStarted(const HandlerSlot& slot);
    // Holds the handler lock while `function` runs.
    void forEachHandler(const std::function<void(EngineHandler&)>& function);
    void addHandler(EngineHandler* handler);
    void removeHandler(EngineHandler* handler);
    // Server thread, once the socket listens.
    void onStarted();

private:
    RpcServer();
    // Registers and binds a port this process can listen on; advertised once it serves.
    void listen(std::uint16_t port);
    void run(std::promise<void> done);

    std::uint16_t port_ = 0;
    std::thread runThread_;
    std::future<void> runDone_;
    boost::signals2::signal<void(EngineHandler*)> handlerStarted_;
    std::unique_ptr<tcp_pnp::ServiceRegistry> registry_;
    // Shared with the run thread, which keeps them when stop leaves it behind.
    std::shared_ptr<mdl::webserver::StoppableSwitcher> switcher_;
    std::shared_ptr<apache::thrift::server::TThreadedServer> server_;
    std::shared_ptr<RpcServerSocket> socket_;
    std::mutex handlerMutex_;
    std::set<EngineHandler*> handlers_;
};

}  // namespace api
