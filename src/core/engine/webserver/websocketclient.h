#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct mg_connection;

namespace mdl::webserver {

// One attached WebSocket client and its send queue. Publishers only queue frames, so no thread
// that pushes events ever waits on a socket; the client's own writer thread drains the queue.
// A client whose queue overflows, or whose write stalls, is cut off: its socket is shut down
// and civetweb ends the connection, which closes the client. Created and closed on the civetweb
// worker that serves the connection; Enqueue and CutOff from any thread.
class WebSocketClient {
public:
    static constexpr std::size_t kMaxQueuedFrames = 256;
    static constexpr std::size_t kMaxQueuedBytes = 4u << 20;
    static constexpr std::chrono::seconds kMaxWriteStall{5};
    // The connection's kernel send buffer [bytes], fixed: grown by the kernel, it would take
    // megabytes from a client that reads nothing, and no write would ever wait long enough to
    // count as a stall.
    static constexpr int kSocketSendBufferBytes = 64 * 1024;

    // `fd` is the connection's socket (-1 when unknown: then it cannot be cut off early, and its
    // send buffer is the kernel's).
    WebSocketClient(mg_connection* conn, int fd, std::string peer);
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // Queues one frame; false when the queue is full or the client is cut off (then it is).
    bool Enqueue(int opcode, std::shared_ptr<const std::string> data);
    // Shuts the socket down; never blocks. Only while civetweb still owns the connection.
    void CutOff();
    // Whether a write has been under way longer than kMaxWriteStall at `now`.
    bool IsStalled(std::chrono::steady_clock::time_point now) const;
    // Stops the writer and waits for it; call once civetweb has finished reading the client.
    void Close();

    mg_connection* Connection() const { return conn_; }
    // "address:port" of the client, for logs.
    const std::string& Peer() const { return peer_; }

private:
    struct Frame {
        int opcode;
        std::shared_ptr<const std::string> data;
    };
    void Run();

    mg_connection* const conn_;
    const int fd_;
    const std::string peer_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Frame> queue_;
    std::size_t queuedBytes_ = 0;
    bool cutOff_ = false;
    bool closing_ = false;
    std::optional<std::chrono::steady_clock::time_point> writingSince_;
    std::thread writer_;
};

}  // namespace mdl::webserver
