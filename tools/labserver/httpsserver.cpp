/*
 * Accepts TCP connections on the thread that calls Run and serves each on a thread of its own with
 * blocking reads and writes, over TLS or plain TCP. A request is read by Beast, turned into an
 * HttpRequest, passed to the handler, and the answer is turned back into a Beast response, so the
 * handler sees no Beast types. The constructor already binds and listens, so the port is known
 * before Run starts accepting. The one handler is shared by all connection threads and can be
 * called from several of them at once.
 */
#include "httpsserver.h"

#include <iostream>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "connectionthreads.h"

namespace labserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// 16 << 20 is 16,777,216 bytes. A larger body makes the read fail, which ends the connection
// without calling the handler.
constexpr std::uint64_t kMaxRequestBodyBytes = 16u << 20;

// Splits the target at its first '?': "/a?b=1?c" gives the path "/a" and the query "b=1?c". Header
// names become lower case, so lookups must use lower-case names, and fields that repeat a name are
// joined with ", " in the order received.
HttpRequest ToRequest(const http::request<http::string_body>& in) {
    HttpRequest out;
    out.method = std::string(in.method_string());
    out.target = std::string(in.target());
    const std::size_t q = out.target.find('?');
    out.path = out.target.substr(0, q);
    // The npos case needs its own branch: npos + 1 wraps to 0, and substr would return the whole
    // target as the query.
    out.query = q == std::string::npos ? std::string() : out.target.substr(q + 1);
    for (const auto& field : in) {
        std::string name(field.name_string());
        // std::tolower is undefined for negative values, hence the cast to unsigned char first.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto& slot = out.headers[name];
        slot += (slot.empty() ? "" : ", ") + std::string(field.value());
    }
    out.body = in.body();
    return out;
}

http::response<http::string_body> ToResponse(const HttpResponse& in, unsigned version,
                                             bool keepAlive) {
    http::response<http::string_body> out{static_cast<http::status>(in.status), version};
    out.set(http::field::server, "dialcraft-labserver");
    // A later header replaces an earlier one of its name (a fault's Content-Type), except the
    // challenges: a server offers each scheme in one of its own (RFC 9110 11.6.1).
    for (const auto& [name, value] : in.headers) {
        if (boost::beast::iequals(name, "WWW-Authenticate")) {
            out.insert(name, value);
        } else {
            out.set(name, value);
        }
    }
    // RFC 9110 6.4.1: these answers carry no content.
    const bool bodyless = in.status / 100 == 1 || in.status == 204 || in.status == 304;
    out.body() = bodyless ? std::string() : in.body;
    out.keep_alive(keepAlive);
    // Derives Content-Length from the body, so it has to come after the body is set.
    out.prepare_payload();
    return out;
}

// One loop for both kinds of stream. It ends on a read or write error, on a dropped answer, or
// when either side does not want to keep the connection; closing the stream is left to the caller.
template <typename Stream>
void ServeRequests(Stream& stream, std::uint64_t number, bool resumed,
                   const HttpsServer::Handler& handler) {
    beast::error_code ec;
    // Lives outside the loop because a read can take in bytes of the next request, which the next
    // round must still find here.
    beast::flat_buffer buffer;
    for (;;) {
        // A parser holds a single message, so every request gets a new one.
        http::request_parser<http::string_body> parser;
        parser.body_limit(kMaxRequestBodyBytes);
        http::read(stream, buffer, parser, ec);
        // Also the normal way out, when the client closes between two requests.
        if (ec) break;
        const auto& request = parser.get();
        HttpRequest received = ToRequest(request);
        received.connection = number;
        received.tlsResumed = resumed;
        const HttpResponse answer = handler(received);
        // Nothing is written, so the client sees the connection end without a response.
        if (answer.dropConnection) break;
        const bool keepAlive = request.keep_alive() && !answer.closeConnection;
        auto response = ToResponse(answer, request.version(), keepAlive);
        http::write(stream, response, ec);
        if (ec || !keepAlive) break;
    }
}

void ServeConnection(asio::ssl::context* tls, tcp::socket& socket, std::uint64_t number,
                     const HttpsServer::Handler& handler) {
    beast::error_code ec;
    // An answer goes out in several writes (its header and body are TLS records of their own):
    // with Nagle's algorithm the last one waited for the client's delayed ACK, 40 ms a request.
    socket.set_option(tcp::no_delay(true), ec);
    if (!tls) {
        ServeRequests(socket, number, false, handler);
        socket.shutdown(tcp::socket::shutdown_both, ec);
        return;
    }
    // The stream only refers to the socket, which stays the caller's and must outlive it.
    beast::ssl_stream<tcp::socket&> stream(socket, *tls);
    stream.handshake(asio::ssl::stream_base::server, ec);
    if (ec) return;
    // Resumption is settled by the handshake, so every request on this connection carries the same
    // value.
    ServeRequests(stream, number, SSL_session_reused(stream.native_handle()) == 1, handler);
    // The TLS close goes first, while TCP can still carry it. Errors are ignored in both steps, as
    // the client may already be gone.
    stream.shutdown(ec);
    stream.next_layer().shutdown(tcp::socket::shutdown_both, ec);
}

// One connection's thread: whatever goes wrong ends this connection, never the lab.
void Serve(asio::ssl::context* tls, tcp::socket& socket, std::uint64_t number,
           const HttpsServer::Handler& handler) {
    try {
        ServeConnection(tls, socket, number, handler);
    } catch (const std::exception& e) {
        std::cerr << "labserver: connection failed: " << e.what() << std::endl;
    }
}

}  // namespace

struct HttpsServer::Impl {
    // Declared first because the acceptor and the signal set are built on it and must be destroyed
    // before it.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::signal_set signals{io, SIGINT, SIGTERM};
    std::unique_ptr<asio::ssl::context> tls;  // none for plain HTTP
    Handler handler;
    std::uint64_t accepted = 0;  // on the accepting thread only
    // Last: its threads use the rest until they are joined.
    ConnectionThreads threads;

    // Takes one connection and then calls itself for the next. An error, such as the one from
    // closing the acceptor, ends the chain.
    void Accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec) return;
            // The number is taken when the lambda is created, still on the accepting thread, so
            // the counter needs no lock. The first connection gets 1.
            threads.Start(std::move(socket), [this, number = ++accepted](tcp::socket& s) {
                Serve(tls.get(), s, number, handler);
            });
            Accept();
        });
    }
};

HttpsServer::HttpsServer(const Options& options, Handler handler)
    : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    if (!options.certificatePem.empty()) {
        impl_->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        auto& tls = *impl_->tls;
        tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                        asio::ssl::context::no_tlsv1_1);
        tls.use_certificate_chain(asio::buffer(options.certificatePem));
        tls.use_private_key(asio::buffer(options.privateKeyPem), asio::ssl::context::pem);
    }
    const tcp::endpoint endpoint(asio::ip::make_address(options.bindAddress), options.port);
    impl_->acceptor.open(endpoint.protocol());
    // Lets a restarted lab bind a fixed port while connections of the previous run linger in
    // TIME_WAIT.
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
}

HttpsServer::~HttpsServer() = default;

// Asks the socket rather than the options, so a requested port 0 comes back as the port the system
// picked.
std::uint16_t HttpsServer::Port() const { return impl_->acceptor.local_endpoint().port(); }

// The signal wait and the first accept are queued before io.run(), which would return at once
// without work. A signal closes the acceptor and stops the loop, so no connection can be added by
// the time the threads are stopped.
void HttpsServer::Run() {
    impl_->signals.async_wait([this](beast::error_code, int) {
        beast::error_code ignored;
        impl_->acceptor.close(ignored);
        impl_->io.stop();
    });
    impl_->Accept();
    impl_->io.run();
    impl_->threads.Stop();
}

}  // namespace labserver
