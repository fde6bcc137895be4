#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sipstacktest {

// The far end of a stream connection for transport tests: a TCP or TLS server on a loopback
// address, on its own thread. It records the SIP messages it receives, answers CRLF CRLF pings
// with a CRLF pong unless told not to, and lets the test write raw bytes to the client or
// drop the connection.
class StreamPeer {
public:
    struct Options {
        std::string address = "127.0.0.1";
        bool tls = false;
        std::string certificatePem{};
        std::string privateKeyPem{};
        bool answerPings = true;
    };

    explicit StreamPeer(Options options);
    ~StreamPeer();
    StreamPeer(const StreamPeer&) = delete;
    StreamPeer& operator=(const StreamPeer&) = delete;

    std::uint16_t port() const { return mPort; }
    void setAnswerPings(bool answer);

    // Waits until `ready` holds over what was received (messages as text, pings counted).
    bool waitFor(
        const std::function<bool(const std::vector<std::string>& messages, int pings)>& ready,
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until `count` connections have been accepted.
    bool waitForConnections(int count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until the latest connection has been closed by the client.
    bool waitForClientClose(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Writes to the latest connection, one write per piece.
    void write(const std::vector<std::string>& pieces);
    void dropConnection();

    std::vector<std::string> messages() const;
    int connections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
    std::uint16_t mPort = 0;
};

}  // namespace sipstacktest
