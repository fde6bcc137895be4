#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/webserver/httpserversettings.h"
#include "engine/webserver/ihttpserver.h"
#include "engine/webserver/inotificationchannel.h"

class CivetServer;

namespace mdl {
class ServiceDiscoveryManager;
}

namespace mdl::webserver {

class AccessPolicy;
class EndpointGuard;
class HttpConnectionPlaces;
class StaticPages;
class StoppableSwitcher;
class WebSocketClient;

// The local HTTP/WebSocket server on civetweb: static pages from the document root, JSON
// endpoints registered by URI, and push events to every attached WebSocket client. It admits
// only requests to its own loopback name and port, from no page or an allowed page, and (for
// the API and WebSockets) with the user's key; bodies and frames are bounded, and so are the
// number of WebSocket clients and the connections one process may hold waiting for a request. It is
// the notification channel local events leave through. Owned through a shared pointer by the
// engine; Start, Stop, AddHandler and the filter on the GUI thread, which also owns its
// ThreadSwitcher.
class HttpServer final : public IHttpServer,
                         public notifchannel::INotificationChannel,
                         public std::enable_shared_from_this<HttpServer> {
public:
    static constexpr std::size_t kMaxBodyBytes = 1u << 20;
    static constexpr std::size_t kMaxWebSocketClients = 32;
    static constexpr int kWorkerThreads = 38;
    static constexpr std::chrono::milliseconds kHeadDeadline{1000};
    // One worker is always left to take a newcomer up, so that it can take the place of the
    // connection that has waited longest for its request.
    static constexpr std::size_t kPlaces = kWorkerThreads - 1;

    static std::shared_ptr<HttpServer> Create(const HttpServerSettings& settings);

    explicit HttpServer(const HttpServerSettings& settings);
    ~HttpServer() override;
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t Start() override;
    void Stop() override;
    std::uint16_t GetPort() const override { return port_; }
    void AddHandler(const std::wstring& uri, CivetHandler* handler) override;
    void RemoveHandler(const std::wstring& uri) override;
    void SendResponse(mg_connection* conn, int status, ContentType type, std::string body) override;
    void SendResponse(mg_connection* conn, int status) override;
    std::shared_ptr<IThreadSwitcher> GetThreadSwitcher() override;
    void SetEventFilter(const std::unordered_set<std::string>& filter) override;
    std::unordered_set<std::string> GetEventFilter() const override { return filter_; }

    bool Accepts(const std::string& eventType) override;
    void Send(const std::string& json) override;

    // Origins whose pages may call besides our own; GUI thread.
    void SetAllowedOrigins(const std::vector<std::string>& origins);
    // The collaboration pages' script library, as provisioned; "" for none. Any thread.
    void SetCollaborationLibrary(const std::string& url);
    std::size_t WebSocketClientCount() const;

private:
    class Sockets;

    bool TryStart(int port, const std::string& key);
    static HttpServer& Of(const mg_connection* conn);
    static int OnInitConnection(const mg_connection* conn, void** data);
    static void OnConnectionClose(const mg_connection* conn);
    static int OnBeginRequest(mg_connection* conn);
    static void OnEndRequest(const mg_connection* conn, int status);
    int Admit(mg_connection* conn);
    // Whether a registered endpoint takes `path`, as civetweb matches: the URI itself, a path
    // under it, or its pattern up to a '*'.
    bool HasEndpoint(const std::string& path) const;
    void Watch();
    void StopWatchdog();

    bool OnWebSocketConnect(mg_connection* conn);
    void OnWebSocketReady(mg_connection* conn);
    bool OnWebSocketData(mg_connection* conn, int bits, const char* data, std::size_t length);
    void OnWebSocketClose(const mg_connection* conn);
    std::shared_ptr<WebSocketClient> FindClient(const mg_connection* conn) const;

    HttpServerSettings settings_;
    std::unique_ptr<CivetServer> civet_;
    std::atomic<std::uint16_t> port_{0};
    std::shared_ptr<StoppableSwitcher> switcher_;
    std::unique_ptr<ServiceDiscoveryManager> announcer_;
    std::unordered_set<std::string> filter_;
    // Guarded: the workers look up the URIs.
    mutable std::mutex handlersMutex_;
    std::map<std::string, std::unique_ptr<EndpointGuard>> handlers_;
    // Guards replaced or removed while a worker may still be in them.
    std::vector<std::unique_ptr<EndpointGuard>> retired_;
    std::unique_ptr<StaticPages> pages_;
    std::unique_ptr<Sockets> sockets_;
    std::shared_ptr<AccessPolicy> policy_;
    std::atomic<bool> stopping_{false};
    // Connections are placed only while civetweb's server is whole and not stopping: it tells of
    // a connection's close only once the server is made, and closes the connections it still
    // queues at its stop without telling.
    std::atomic<bool> placing_{false};
    // Connections from the moment they are seen; one process may keep only a few waiting for
    // their request. Replaced only while civetweb does not run.
    std::unique_ptr<HttpConnectionPlaces> places_;
    // Requests between civetweb's begin and end: Stop lets the ones it released write their
    // answer before civetweb stops writing.
    std::atomic<int> requests_{0};

    mutable std::mutex clientsMutex_;
    std::vector<std::shared_ptr<WebSocketClient>> clients_;
    std::set<const mg_connection*> pending_;

    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    bool watching_ = false;
    std::thread watchdog_;
};

}  // namespace mdl::webserver
