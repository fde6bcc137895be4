#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "engine/webserver/contenttype.h"

class CivetHandler;
class IThreadSwitcher;
struct mg_connection;

namespace mdl::webserver {

// The local HTTP/WebSocket server as endpoints and the engine see it. Start, Stop, AddHandler,
// RemoveHandler and the filter run on the GUI thread; SendResponse and GetThreadSwitcher on
// the civetweb workers.
class IHttpServer {
public:
    virtual ~IHttpServer() = default;

    // The port listened on, or 0 when none could be bound.
    virtual std::uint16_t Start() = 0;
    virtual void Stop() = 0;
    virtual std::uint16_t GetPort() const = 0;
    // `handler` is not owned and must outlive its registration; registering a URI again
    // replaces the earlier handler. Harmless before Start: kept for the next start.
    virtual void AddHandler(const std::wstring& uri, CivetHandler* handler) = 0;
    virtual void RemoveHandler(const std::wstring& uri) = 0;
    virtual void SendResponse(mg_connection* conn, int status, ContentType type,
                              std::string body) = 0;
    virtual void SendResponse(mg_connection* conn, int status) = 0;
    // Runs endpoint work on the GUI thread (see RunAndWait); closed while the server stops.
    virtual std::shared_ptr<IThreadSwitcher> GetThreadSwitcher() = 0;
    virtual void SetEventFilter(const std::unordered_set<std::string>& filter) = 0;
    virtual std::unordered_set<std::string> GetEventFilter() const = 0;
};

}  // namespace mdl::webserver
