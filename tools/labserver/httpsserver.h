#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "httpmessage.h"

namespace labserver {

// HTTPS on a loopback port with boost.beast: accepts on the caller's thread (Run), serves each
// connection on a thread of its own with keep-alive, and hands every request to the handler.
// Without a certificate it serves plain HTTP, for tests of what a client must never send in the
// clear. Run returns after SIGINT or SIGTERM, once the connections still open are shut down and
// every connection's thread has ended.
class HttpsServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    struct Options {
        std::string bindAddress = "127.0.0.1";
        std::uint16_t port = 0;      // 0: the system picks one
        std::string certificatePem;  // empty: plain HTTP
        std::string privateKeyPem;
    };

    HttpsServer(const Options& options, Handler handler);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    std::uint16_t Port() const;
    void Run();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace labserver
