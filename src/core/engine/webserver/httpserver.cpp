/*
 * Runs the local web server on civetweb and carries its callbacks back into one HttpServer object.
 * A connection is placed among the slots first, then Admit filters each request by access, size,
 * method and path, and only then does an endpoint guard or WebSocket handler see it. Send queues
 * events to the attached WebSocket clients, and a watchdog thread cuts off those whose writes
 * stall. Endpoints and settings outlast a Stop, so a later Start serves them again. Where
 * watchMutex_ and clientsMutex_ are held together, watchMutex_ is taken first.
 */
#include "engine/webserver/httpserver.h"

#include <CivetServer.h>
#include <civetweb.h>

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "engine/webserver/accesspolicy.h"
#include "engine/webserver/endpointguard.h"
#include "engine/webserver/httpconnectionplaces.h"
#include "engine/webserver/notificationchannelmanager.h"
#include "engine/webserver/prettyjson.h"
#include "engine/webserver/staticpages.h"
#include "engine/webserver/stoppableswitcher.h"
#include "engine/webserver/websocketclient.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/localapikey.h"
#include "platform/servicediscoverymanager.h"

namespace mdl::webserver {

namespace {

orlisk::LogChannel channel(L"httpserver");

// Admit reads this header and the preflight reply lists it, so both use the one constant.
constexpr const char* kKeyHeader = "X-Dialcraft-Key";
// While clients are attached, a stalled write is noticed about a quarter of a second after it
// counts as stalled, at the latest.
constexpr auto kWatchPeriod = std::chrono::milliseconds(250);
constexpr auto kReleaseBound = std::chrono::seconds(2);

// HTTP allows an empty reason, so a status not listed, such as 404 from an endpoint, goes out with
// its number and the space alone.
const char* ReasonText(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 405: return "Method Not Allowed";
        case 415: return "Unsupported Media Type";
        default: return "";
    }
}

// The server's own refusals, before any endpoint: each with its standard reason.
const char* RefusalText(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Payload Too Large";
        case 503: return "Service Unavailable";
        default: return "";
    }
}

// A body length that is announced more than once, or not as digits alone, leaves the request's
// end open to two readings: such a request is refused.
bool HasClearLength(const mg_request_info* info) {
    int count = 0;
    for (int i = 0; i < info->num_headers; ++i) {
        if (strcasecmp(info->http_headers[i].name, "Content-Length") != 0) continue;
        const std::string value = info->http_headers[i].value ? info->http_headers[i].value : "";
        // One "12" passes, while "+12", an empty value or a second header fails, even if both say
        // 12. No such header at all passes with a count of 0.
        if (++count > 1 || value.empty() ||
            !std::ranges::all_of(value, [](unsigned char c) { return std::isdigit(c); }))
            return false;
    }
    return true;
}

bool IsApiPath(const std::string& path) { return path == "/api" || path.starts_with("/api/"); }

const char* ContentTypeText(ContentType type) {
    switch (type) {
        case ContentType::Xml: return "text/xml";
        case ContentType::Json: return "application/json";
        case ContentType::Text: return "text/plain";
        default: return "";
    }
}

// Keeps a missing header apart from an empty one: the policy lets a missing Origin through but
// refuses an empty one.
std::optional<std::string> Header(const mg_connection* conn, const char* name) {
    const char* value = mg_get_header(conn, name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// The reply in the one format every endpoint uses; a request from an allowed page also gets the
// headers that let that page read it.
std::string FormatResponse(const mg_connection* conn, int status, ContentType type,
                           const std::string& body) {
    std::ostringstream reply;
    reply << "HTTP/1.1 " << status << ' ' << ReasonText(status) << "\r\n";
    // The origin can be echoed because Admit has already refused requests whose Origin is not on
    // the list. Vary keeps caches from giving one origin's reply to another.
    if (const auto origin = Header(conn, "Origin"))
        reply << "Access-Control-Allow-Origin: " << *origin << "\r\nVary: Origin\r\n";
    // A body is sent only together with a type; with None it is left out.
    if (!body.empty() && type != ContentType::None) {
        reply << "Content-Type: " << ContentTypeText(type) << "\r\nContent-Length: " << body.size()
              << "\r\n\r\n"
              << body;
    } else {
        reply << "\r\n";
    }
    return reply.str();
}

void WriteAll(mg_connection* conn, const std::string& text) {
    mg_write(conn, text.data(), text.size());
}

std::string PeerOf(const mg_connection* conn) {
    const auto* info = mg_get_request_info(conn);
    return std::string(info->remote_addr) + ":" + std::to_string(info->remote_port);
}

bool IsWebSocketUpgrade(const mg_connection* conn) {
    const auto upgrade = Header(conn, "Upgrade");
    return upgrade && strcasecmp(upgrade->c_str(), "websocket") == 0;
}

std::optional<std::string> QueryValue(const mg_connection* conn, const char* name) {
    const char* query = mg_get_request_info(conn)->query_string;
    if (!query) return std::nullopt;
    char value[256];
    // The result is negative for a missing name and also for a value that does not fit, so at most
    // 255 characters plus the terminator are accepted.
    if (mg_get_var(query, std::strlen(query), name, value, sizeof value) < 0) return std::nullopt;
    return std::string(value);
}

}  // namespace

// civetweb's WebSocket callbacks for every path, handed to the server.
class HttpServer::Sockets final : public CivetWebSocketHandler {
public:
    explicit Sockets(HttpServer& server) : server_(server) {}

    bool handleConnection(CivetServer*, const mg_connection* conn) override {
        // civetweb passes the connection as const here, but a refused handshake has to write its
        // 503 to it.
        return server_.OnWebSocketConnect(const_cast<mg_connection*>(conn));
    }
    void handleReadyState(CivetServer*, mg_connection* conn) override {
        server_.OnWebSocketReady(conn);
    }
    bool handleData(CivetServer*, mg_connection* conn, int bits, char* data,
                    size_t length) override {
        return server_.OnWebSocketData(conn, bits, data, length);
    }
    void handleClose(CivetServer*, const mg_connection* conn) override {
        server_.OnWebSocketClose(conn);
    }

private:
    HttpServer& server_;
};

// The server must live in a shared_ptr, because TryStart registers weak_from_this(), which would
// be empty otherwise.
std::shared_ptr<HttpServer> HttpServer::Create(const HttpServerSettings& settings) {
    return std::make_shared<HttpServer>(settings);
}

HttpServer::HttpServer(const HttpServerSettings& settings)
    : settings_(settings),
      switcher_(std::make_shared<StoppableSwitcher>()),
      filter_(settings.eventFilter),
      pages_(std::make_unique<StaticPages>(settings.documentRoot)),
      sockets_(std::make_unique<Sockets>(*this)) {}

// civetweb's workers reach this object through a plain pointer, so they have to be gone before the
// members are destroyed.
HttpServer::~HttpServer() {
    Stop();
    filter_.clear();
}

std::uint16_t HttpServer::Start() {
    // A server that is already listening keeps its port, and the call changes nothing.
    if (port_ != 0) return port_;
    std::string key;
    // Without a key no request could be checked, so nothing listens and the caller gets 0.
    try {
        key = LocalApiKey::Read(settings_.keyFolder.empty() ? LocalApiKey::DefaultFolder()
                                                            : settings_.keyFolder);
    } catch (const std::exception& e) {
        ORLISK_LOG(channel, orlisk::sev::error)
            << L"HttpServer::Start no key, not serving: " << orlisk::Utf8ToWideString(e.what());
        return 0;
    }
    // Stop closes the switcher for good, so a restart needs a new one before any worker can ask
    // for it.
    if (switcher_->IsClosed()) switcher_ = std::make_shared<StoppableSwitcher>();
    stopping_ = false;
    // With 8080 taken, 8081 is next, and so on if tryNextPort is set; otherwise one failure ends
    // the loop. A configured port of 0 ends it before the first try.
    for (int candidate = settings_.port; candidate > 0 && candidate < 65535; ++candidate) {
        if (TryStart(candidate, key)) return port_;
        if (!settings_.tryNextPort) break;
    }
    return 0;
}

bool HttpServer::TryStart(int port, const std::string& key) {
    const auto address = orlisk::ToNarrowString(settings_.address);
    const auto ports =
        address.empty() ? std::to_string(port) : address + ":" + std::to_string(port);
    // The options array holds bare pointers into these strings, so they must stay named locals
    // until CivetServer has been constructed.
    const auto root = orlisk::ToNarrowString(settings_.documentRoot);
    const auto threads = std::to_string(kWorkerThreads);
    // A request's head, and its body, must arrive within this from the moment a worker takes the
    // connection up: a stranger trickling bytes holds a worker no longer.
    const auto headDeadline = std::to_string(kHeadDeadline.count());
    // Each WebSocket holds a worker for its life: 32 clients leave 6 for requests.
    // Files are served by StaticPages; civetweb itself lists no folder.
    const char* options[] = {"document_root", root.c_str(), "num_threads", threads.c_str(),
                             "listening_ports", ports.c_str(), "enable_directory_listing", "no",
                             "request_timeout_ms", headDeadline.c_str(), "websocket_timeout_ms",
                             "30000",
                             // Waiting connections keep their turn in the kernel's queue rather
                             // than being dropped to retry later: one with the key is taken up
                             // in its turn however many strangers come and go.
                             "listen_backlog", "1024", nullptr};
    CivetCallbacks callbacks;
    callbacks.init_connection = &HttpServer::OnInitConnection;
    callbacks.connection_close = &HttpServer::OnConnectionClose;
    callbacks.begin_request = &HttpServer::OnBeginRequest;
    callbacks.end_request = &HttpServer::OnEndRequest;
    // Made anew for each port tried, since the policy compares Host with it. Policy and places
    // come before civetweb because its workers may call back as soon as it is constructed.
    policy_ = std::make_shared<AccessPolicy>(key, static_cast<std::uint16_t>(port),
                                             settings_.allowedOrigins);
    places_ = std::make_unique<HttpConnectionPlaces>(static_cast<std::uint16_t>(port), kPlaces);
    std::unique_ptr<CivetServer> civet;
    try {
        civet = std::make_unique<CivetServer>(options, &callbacks, this);
    } catch (const CivetException&) {
        // Typically the port is in use. Start may go on to the next one, which replaces the policy
        // and places made here.
        return false;
    }
    civet_ = std::move(civet);
    // A connection taken up before this point is not lost: the next PlaceNew looks at all open
    // ones.
    placing_ = true;
    civet_->addWebSocketHandler("/", sockets_.get());
    // Endpoints added before Start, or kept from an earlier run, are handed to the new civetweb
    // here.
    for (const auto& [uri, guard] : handlers_) civet_->addHandler(uri, guard.get());
    port_ = static_cast<std::uint16_t>(port);
    notifchannel::NotificationChannelManager::Instance().Register(weak_from_this());
    announcer_ = std::make_unique<ServiceDiscoveryManager>();
    announcer_->Start(port_);
    {
        std::lock_guard lock(watchMutex_);
        // Set before the thread exists; Watch would otherwise find it false and return at once.
        watching_ = true;
    }
    watchdog_ = std::thread([this] { Watch(); });
    ORLISK_LOG(channel, orlisk::sev::info) << L"HttpServer::TryStart listening on " << port;
    return true;
}

// The order counts: waiting workers are released, new requests refused and WebSockets cut off,
// then running requests get time to answer, and only then does civetweb go, followed by what its
// callbacks use.
void HttpServer::Stop() {
    // Workers waiting for the GUI thread are released first, so civetweb can join them.
    switcher_->Close();
    stopping_ = true;
    // civetweb closes the connections it still queues without telling: none is placed meanwhile.
    placing_ = false;
    StopWatchdog();
    {
        std::lock_guard lock(clientsMutex_);
        // Each attached WebSocket occupies a worker, which has to come out of its read before
        // civetweb can join it.
        for (const auto& client : clients_) client->CutOff();
    }
    announcer_.reset();
    port_ = 0;
    // civetweb writes nothing once it stops: the released requests answer first, within a bound.
    const auto deadline = std::chrono::steady_clock::now() + kReleaseBound;
    // Looks every 5 ms and gives up after kReleaseBound, so a request that hangs cannot delay the
    // stop here for longer than 2 seconds.
    while (requests_.load() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    civet_.reset();
    // Destroyed after civetweb, whose closing connections still call OnConnectionClose and so use
    // the places.
    places_.reset();
    requests_ = 0;
}

void HttpServer::StopWatchdog() {
    {
        // Changing the flag under the mutex keeps the wake-up from falling between the watchdog's
        // test and its sleep. The join is outside the block, since Watch needs the mutex to
        // finish.
        std::lock_guard lock(watchMutex_);
        watching_ = false;
        watchWake_.notify_all();
    }
    if (watchdog_.joinable()) watchdog_.join();
}

void HttpServer::Watch() {
    std::unique_lock lock(watchMutex_);
    while (watching_) {
        // Only a WebSocket client's write can stall: without one the thread sleeps until one
        // attaches (OnWebSocketReady wakes it) or the server stops.
        if (WebSocketClientCount() == 0) {
            // The wait releases watchMutex_ while it sleeps. The predicate takes clientsMutex_
            // inside it, which sets the lock order the other code has to follow.
            watchWake_.wait(lock, [&] { return !watching_ || WebSocketClientCount() > 0; });
            continue;
        }
        // True means the server is stopping; a period that ran out gives false and leads to the
        // check below.
        if (watchWake_.wait_for(lock, kWatchPeriod, [&] { return !watching_; })) break;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard clientsLock(clientsMutex_);
        for (const auto& client : clients_) {
            if (client->IsStalled(now)) {
                ORLISK_LOG(channel, orlisk::sev::warning)
                    << L"HttpServer::Watch write stalled, closing " << client->Peer().c_str();
                // The client stays in the list until civetweb reports the close to
                // OnWebSocketClose, so a later round may cut it off again.
                client->CutOff();
            }
        }
    }
}

// The server owns the guard but not the handler, which must stay alive as long as the guard can be
// called. Calling this again for the same uri replaces the endpoint.
void HttpServer::AddHandler(const std::wstring& uri, CivetHandler* handler) {
    const auto narrow = orlisk::ToNarrowString(uri);
    auto guard = std::make_unique<EndpointGuard>(handler);
    // civetweb is switched to the new guard first, so it no longer points at the old one when that
    // is retired below.
    if (civet_) civet_->addHandler(narrow, guard.get());
    std::lock_guard lock(handlersMutex_);
    // The guard it replaces may still serve a request: it stays until the server goes.
    if (auto& slot = handlers_[narrow]) retired_.push_back(std::move(slot));
    handlers_[narrow] = std::move(guard);
}

void HttpServer::RemoveHandler(const std::wstring& uri) {
    const auto narrow = orlisk::ToNarrowString(uri);
    if (civet_) civet_->removeHandler(narrow);
    std::lock_guard lock(handlersMutex_);
    if (const auto found = handlers_.find(narrow); found != handlers_.end()) {
        // A worker may still be inside this guard, so it is retired and not destroyed.
        retired_.push_back(std::move(found->second));
        handlers_.erase(found);
    }
}

// Lets Admit answer 404 for unknown API paths before civetweb looks for a file. An endpoint
// "/api/a" covers "/api/a" and "/api/a/7" but not "/api/ab". With a star, as in "/api/a*",
// whatever starts with the part before it matches.
bool HttpServer::HasEndpoint(const std::string& path) const {
    std::lock_guard lock(handlersMutex_);
    return std::ranges::any_of(handlers_, [&](const auto& entry) {
        const std::string& uri = entry.first;
        const auto star = uri.find('*');
        if (star != std::string::npos) return path.starts_with(uri.substr(0, star));
        return path == uri || path.starts_with(uri + "/");
    });
}

void HttpServer::SendResponse(mg_connection* conn, int status, ContentType type, std::string body) {
    WriteAll(conn, FormatResponse(conn, status, type, body));
}

void HttpServer::SendResponse(mg_connection* conn, int status) {
    SendResponse(conn, status, ContentType::None, {});
}

std::shared_ptr<IThreadSwitcher> HttpServer::GetThreadSwitcher() {
    // Replaced only by Start, when no worker runs.
    return switcher_;
}

void HttpServer::SetEventFilter(const std::unordered_set<std::string>& filter) { filter_ = filter; }

void HttpServer::SetCollaborationLibrary(const std::string& url) { pages_->SetLibrary(url); }

void HttpServer::SetAllowedOrigins(const std::vector<std::string>& origins) {
    // Kept in the settings for the next Start, and passed at once to the policy in use, if there
    // is one.
    settings_.allowedOrigins = origins;
    if (policy_) policy_->SetOrigins(origins);
}

bool HttpServer::Accepts(const std::string& eventType) {
    // An empty filter does not mean everything: it lets searchResult alone through. To get all
    // events the filter must contain "all".
    if (filter_.empty()) return eventType == "searchResult";
    return filter_.contains("all") || filter_.contains(eventType);
}

void HttpServer::Send(const std::string& json) {
    // One immutable copy of the text is shared by the queues of all clients.
    auto text = std::make_shared<const std::string>(json);
    std::lock_guard lock(clientsMutex_);
    for (const auto& client : clients_) {
        ORLISK_LOG(channel, orlisk::sev::trace)
            << L"Sending to Websocket: " << client->Peer().c_str();
        // A client that refuses the text is not removed here, as that would disturb the loop; its
        // entry goes in OnWebSocketClose.
        if (!client->Enqueue(MG_WEBSOCKET_OPCODE_TEXT, text)) {
            ORLISK_LOG(channel, orlisk::sev::warning)
                << L"HttpServer::Send queue full, closing " << client->Peer().c_str();
        }
    }
}

std::size_t HttpServer::WebSocketClientCount() const {
    std::lock_guard lock(clientsMutex_);
    return clients_.size();
}

// Goes back in two steps: civetweb's user data is the CivetServer, and its user context is the
// pointer that TryStart passed in.
HttpServer& HttpServer::Of(const mg_connection* conn) {
    auto* civet = static_cast<CivetServer*>(
        mg_get_user_data(mg_get_context(const_cast<mg_connection*>(conn))));
    return *static_cast<HttpServer*>(const_cast<void*>(civet->getUserContext()));
}

// Every connection is placed before its request is read: one whose process has too many waiting
// already is shut at once, so strangers trickling requests hold a few workers, not all of them.
int HttpServer::OnInitConnection(const mg_connection* conn, void**) {
    HttpServer& server = Of(conn);
    if (server.placing_) server.places_->PlaceNew();
    // Zero lets civetweb go on even with a connection that was refused a place; its socket is
    // already shut, so reading from it ends at once.
    return 0;
}

void HttpServer::OnConnectionClose(const mg_connection* conn) {
    if (const auto* info = mg_get_request_info(conn))
        Of(conn).places_->Closing(static_cast<std::uint16_t>(info->remote_port));
}

int HttpServer::OnBeginRequest(mg_connection* conn) {
    HttpServer& server = Of(conn);
    // Stop waits for this count to reach zero; OnEndRequest takes it down again.
    ++server.requests_;
    // Its request came whole: it is no stranger trickling one.
    server.places_->Started(static_cast<std::uint16_t>(mg_get_request_info(conn)->remote_port));
    return server.Admit(conn);
}

void HttpServer::OnEndRequest(const mg_connection* conn, int) { --Of(conn).requests_; }

// 0 lets civetweb go on with the request; otherwise the reply has been written.
int HttpServer::Admit(mg_connection* conn) {
    // The checks run from the server's state to who is asking and then to what is asked, so a
    // caller the policy refuses learns nothing about sizes, methods or which endpoints exist.
    const auto* info = mg_get_request_info(conn);
    const auto refuse = [&](int status, const std::string& reason) {
        ORLISK_LOG(channel, orlisk::sev::info)
            << L"HttpServer::Admit refused " << status << L" " << reason.c_str() << L" from "
            << PeerOf(conn).c_str();
        // The refusal must not tell a foreign page anything: no cross-origin headers.
        std::ostringstream reply;
        reply << "HTTP/1.1 " << status << ' ' << RefusalText(status)
              << "\r\nContent-Type: text/plain\r\nContent-Length: " << reason.size() << "\r\n\r\n"
              << reason;
        WriteAll(conn, reply.str());
        // The nonzero status tells civetweb that the reply is written and the request is done.
        return status;
    };
    if (stopping_) return refuse(503, "stopping");
    AccessPolicy::Request request;
    request.path = info->local_uri ? info->local_uri : "";
    request.host = Header(conn, "Host");
    request.origin = Header(conn, "Origin");
    request.webSocket = IsWebSocketUpgrade(conn);
    // All three signs are needed, because a preflight is excused from the key: an OPTIONS without
    // Origin or without the requested method is treated as an ordinary request.
    request.preflight = std::strcmp(info->request_method, "OPTIONS") == 0 && request.origin &&
                        Header(conn, "Access-Control-Request-Method");
    request.key = Header(conn, kKeyHeader);
    // Browser scripts cannot set headers on a WebSocket handshake, so the key may come in the
    // query there. The header wins if both are present, and plain requests cannot use the query.
    if (!request.key && request.webSocket) request.key = QueryValue(conn, "key");
    if (const auto verdict = policy_->Check(request); verdict.status != 0)
        return refuse(verdict.status, verdict.reason);
    if (!HasClearLength(info)) return refuse(400, "unclear body length");
    // Judged by the announced length, before an endpoint reads any of the body.
    if (info->content_length > static_cast<long long>(kMaxBodyBytes))
        return refuse(413, "body too large");
    const std::string method = info->request_method;
    // civetweb would take other methods (WebDAV's among them) to the files itself.
    static const std::set<std::string> kMethods{"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS"};
    if (!kMethods.contains(method)) return refuse(405, "method not allowed");
    // What remains here is a page request. StaticPages writes the reply, and its result goes back
    // to civetweb as the status.
    if (!request.webSocket && !IsApiPath(request.path) && !request.preflight) {
        if (method == "GET" || method == "HEAD")
            return pages_->Serve(conn, request.path, method == "HEAD");
        return refuse(405, "pages are only read");
    }
    if (!request.webSocket && !request.preflight && !HasEndpoint(request.path))
        return refuse(404, "no such endpoint");
    if (request.preflight) {
        // The policy has already accepted this origin, and a preflight has one by definition, so
        // it can be dereferenced. The browser may reuse the answer for 600 seconds.
        WriteAll(conn, "HTTP/1.1 204 \r\nAccess-Control-Allow-Origin: " + *request.origin +
                           "\r\nVary: Origin\r\nAccess-Control-Allow-Methods: GET, POST, PUT, "
                           "DELETE, OPTIONS\r\nAccess-Control-Allow-Headers: Content-Type, " +
                           kKeyHeader + "\r\nAccess-Control-Max-Age: 600\r\n\r\n");
        return 204;
    }
    // WebSocket handshakes and requests for a known endpoint get this far.
    return 0;
}

bool HttpServer::OnWebSocketConnect(mg_connection* conn) {
    std::lock_guard lock(clientsMutex_);
    // Accepted handshakes that are not ready yet count as well, or several arriving together could
    // pass the limit: with a limit of 32, 30 attached and 2 pending refuse the next.
    if (clients_.size() + pending_.size() >= kMaxWebSocketClients) {
        ORLISK_LOG(channel, orlisk::sev::warning)
            << L"HttpServer::OnWebSocketConnect too many clients, refusing "
            << PeerOf(conn).c_str();
        WriteAll(conn, FormatResponse(conn, 503, ContentType::Text, "too many clients"));
        return false;
    }
    pending_.insert(conn);
    return true;
}

void HttpServer::OnWebSocketReady(mg_connection* conn) {
    // The places know the socket by client port; the result is -1 if the connection is not among
    // them.
    const int fd =
        places_->Socket(static_cast<std::uint16_t>(mg_get_request_info(conn)->remote_port));
    auto client = std::make_shared<WebSocketClient>(conn, fd, PeerOf(conn));
    {
        std::lock_guard lock(clientsMutex_);
        // Moving from pending to attached under one lock keeps the sum that OnWebSocketConnect
        // tests from dropping in between.
        pending_.erase(conn);
        clients_.push_back(std::move(client));
    }
    ORLISK_LOG(channel, orlisk::sev::info) << L"New websocket attached: " << PeerOf(conn).c_str();
    // Taken after the clients' lock, never inside it: the watchdog takes them the other way.
    std::lock_guard watchLock(watchMutex_);
    watchWake_.notify_all();
}

// Returns a shared pointer, so the client stays alive for the caller even if it is taken off the
// list right after the lock is released.
std::shared_ptr<WebSocketClient> HttpServer::FindClient(const mg_connection* conn) const {
    std::lock_guard lock(clientsMutex_);
    const auto it = std::ranges::find_if(
        clients_, [&](const auto& client) { return client->Connection() == conn; });
    return it == clients_.end() ? nullptr : *it;
}

// Runs on the connection's worker. Returning false makes civetweb close the connection; true keeps
// it open, also for frames that are ignored.
bool HttpServer::OnWebSocketData(mg_connection* conn, int bits, const char* data,
                                 std::size_t length) {
    const auto client = FindClient(conn);
    if (!client) return false;
    // The low four bits of a frame's first byte are its opcode: 0x81, a final text frame, gives 1.
    const int opcode = bits & 0x0F;
    if (opcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE) return false;
    if (length > kMaxBodyBytes) {
        ORLISK_LOG(channel, orlisk::sev::warning)
            << L"HttpServer::OnWebSocketData frame too large, closing " << client->Peer().c_str();
        return false;
    }
    // The data is not terminated, so the length has to be passed along.
    const auto payload = std::make_shared<const std::string>(data, length);
    if (opcode == MG_WEBSOCKET_OPCODE_PING) {
        ORLISK_LOG(channel, orlisk::sev::info)
            << L"Websocket ping received: " << client->Peer().c_str();
        // A pong must carry the ping's own payload back.
        client->Enqueue(MG_WEBSOCKET_OPCODE_PONG, payload);
        return true;
    }
    // Binary, continuation and pong frames are ignored without ending the connection.
    if (opcode != MG_WEBSOCKET_OPCODE_TEXT) return true;
    ORLISK_LOG(channel, orlisk::sev::debug)
        << L"Got web socket data: " << orlisk::Utf8ToWideString(*payload);
    try {
        boost::property_tree::ptree message;
        std::istringstream in(*payload);
        boost::property_tree::read_json(in, message);
        // {"event":"ping","sequence":7} is answered with event "pong" and seq "7", a string since
        // the tree holds text. A missing event or sequence makes get throw, which ends in the
        // handler below.
        if (message.get<std::string>("event") != "ping") return true;
        boost::property_tree::wptree pong;
        pong.put(L"event", L"pong");
        pong.put(L"seq", orlisk::Utf8ToWideString(message.get<std::string>("sequence")));
        client->Enqueue(MG_WEBSOCKET_OPCODE_TEXT,
                        std::make_shared<const std::string>(PrettyJson(pong)));
    } catch (const std::exception&) {
        // Text that is not a message we know gets no answer.
    }
    return true;
}

void HttpServer::OnWebSocketClose(const mg_connection* conn) {
    std::shared_ptr<WebSocketClient> client;
    {
        std::lock_guard lock(clientsMutex_);
        // A handshake that never became ready is found only here; without the erase it would count
        // against the limit from then on.
        pending_.erase(conn);
        const auto it =
            std::ranges::find_if(clients_, [&](const auto& c) { return c->Connection() == conn; });
        if (it == clients_.end()) return;
        // This copy keeps the client alive after it leaves the list, so it can be closed below
        // without holding up Send or the watchdog on the lock.
        client = *it;
        clients_.erase(it);
    }
    ORLISK_LOG(channel, orlisk::sev::info) << L"Websocket disconnected: " << client->Peer().c_str();
    client->CutOff();
    client->Close();
}

}  // namespace mdl::webserver
