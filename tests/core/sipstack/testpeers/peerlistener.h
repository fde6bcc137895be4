#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include "peersession.h"

namespace sipstacktest {

// The listening side of a stream test peer: a TCP or TLS server on a loopback address that hands
// each connection, handshake done, to the peer on its own thread.
class PeerListener {
public:
    struct Options {
        std::string address = "127.0.0.1";
        bool tls = false;
        std::string certificatePem{};
        std::string privateKeyPem{};
        // An accepted connection's receive buffer in bytes; 0 leaves the system's.
        int receiveBuffer = 0;
        std::size_t readBuffer = 4096;
    };
    using Started = std::function<void(const std::shared_ptr<PeerSession>&)>;

    // Listens at once, so the port is known before `start`.
    explicit PeerListener(const Options& options);
    ~PeerListener();
    PeerListener(const PeerListener&) = delete;
    PeerListener& operator=(const PeerListener&) = delete;

    std::uint16_t port() const { return mPort; }
    bool tls() const { return mTls; }

    // Accepts on the peer's thread from now on.
    void start(Started started);
    // Stops the thread; the owner calls it before what `started` touches goes away.
    void stop();
    // Runs `work` on the peer's thread and waits for it.
    void runOnThread(const std::function<void()>& work);
    void post(std::function<void()> work);

private:
    void accept();

    bool mTls;
    int mReceiveBuffer;
    std::size_t mReadBuffer;
    boost::asio::io_context mIo;
    boost::asio::ssl::context mSsl{boost::asio::ssl::context::tls_server};
    boost::asio::ip::tcp::acceptor mAcceptor{mIo};
    std::thread mThread;
    Started mStarted;
    std::uint16_t mPort = 0;
};

}  // namespace sipstacktest
