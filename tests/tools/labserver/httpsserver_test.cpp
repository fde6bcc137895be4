// The lab's HTTPS server as a client meets it: over TLS on loopback, with keep-alive.
#include <gtest/gtest.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "httpsserver.h"
#include "testca.h"

namespace labserver {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// A server that has stopped has shut the connections still open down and ended every
// connection's thread: what such a thread holds until its very end (OpenSSL's per-thread state)
// is freed by then, however slowly the thread ends.
TEST(HttpsServerTest, EveryConnectionsThreadHasEndedOnceTheServerHasStopped) {
    const TestCa::Leaf leaf = TestCa().IssueServerCertificate(TestCa::LeafOptions{});
    HttpsServer::Options options;
    options.certificatePem = leaf.certificatePem;
    options.privateKeyPem = leaf.privateKeyPem;
    // Shared: without the wait, the thread ends after the test.
    const auto ended = std::make_shared<std::atomic<bool>>(false);
    struct SlowEnd {
        std::shared_ptr<std::atomic<bool>> ended;
        ~SlowEnd() {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            *ended = true;
        }
    };
    HttpsServer server(options, [ended](const HttpRequest&) {
        thread_local SlowEnd end{ended};
        return HttpResponse::Text(200, "served");
    });
    std::thread running([&server] { server.Run(); });

    // A client that keeps its connection open after its answer, and past the server's stop.
    asio::io_context io;
    asio::ssl::context tls(asio::ssl::context::tls_client);
    asio::ssl::stream<tcp::socket> client(io, tls);
    client.next_layer().connect({asio::ip::make_address("127.0.0.1"), server.Port()});
    client.handshake(asio::ssl::stream_base::client);
    http::request<http::empty_body> request{http::verb::get, "/", 11};
    request.set(http::field::host, "127.0.0.1");
    http::write(client, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(client, buffer, response);
    ASSERT_EQ(response.result_int(), 200u);
    ASSERT_TRUE(response.keep_alive());

    std::raise(SIGTERM);
    running.join();
    EXPECT_TRUE(*ended) << "the server stopped while a connection's thread was still ending";
}

}  // namespace
}  // namespace labserver
