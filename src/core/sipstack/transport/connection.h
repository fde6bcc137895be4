#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "platform/ieventloop.h"
#include "sipstack/dns/tuple.h"
#include "sipstack/transport/streamframer.h"

namespace sip {

class Security;

// One outbound stream connection (RFC 5626 flow) to a server, over TCP or TLS: connects,
// checks the server (TLS), writes queued messages in order, cuts what it reads into messages
// with the stream framer, and sends CRLF CRLF pings whose CRLF pong it waits for. It writes
// what waits in batches and stops reading while too much waits (back-pressure), so a peer that
// sends faster than it takes our answers is held to its own pace instead of being cut off. A
// message that does not arrive whole in time (MessageLimits::maxArrivalTime) closes it. Any
// fault closes it, and a closed connection stays closed. Owned by its TcpBaseTransport; lives on
// the stack thread, and its timers run on that thread's current event loop.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    using SendCallback = std::function<void(const Tuple& flow, const std::string& error)>;
    using Encoder = MessageEncoder;
    struct Events {
        std::function<void(Connection&, std::unique_ptr<SipMessage>)> message;
        std::function<void(Connection&)> pong;
        // Once, when the connection closes for any reason; `established` tells whether it had
        // connected (and shaken hands) first.
        std::function<void(Connection&, const std::string& reason, bool established)> closed;
    };

    // RFC 5626 4.4.1: a flow whose pong does not arrive within 10 seconds has failed.
    static constexpr std::chrono::milliseconds kPongTimeout{10000};
    // Connecting and the TLS handshake together; the next DNS target is tried after it.
    static constexpr std::chrono::milliseconds kConnectTimeout{10000};
    // A peer that stops reading must not hold our memory or our messages for ever: one write
    // that takes longer than this closes the flow, failing every message queued.
    static constexpr std::chrono::milliseconds kWriteTimeout{30000};
    // Back-pressure: with kPauseReadingAt messages waiting to be written, nothing more is read
    // until the queue is down to kResumeReadingAt. What was read is still answered: the answers
    // still on their way are bounded by what the layers above hold. The mark is well above a
    // burst of answers that the socket takes at once: a proxy drops a flow that stops reading
    // for more than a moment under its load, so only a peer that stops taking our bytes pauses it.
    static constexpr std::size_t kPauseReadingAt = 2000;
    static constexpr std::size_t kResumeReadingAt = 500;
    // Far more than reading can bring once paused: a message beyond this many waiting (the ones
    // being written count) means a sender that runs away on a stuck flow, and closes the flow,
    // failing every message queued.
    static constexpr std::size_t kMaxQueued = 5000;
    // One write takes the waiting messages up to about this many bytes (at least one message).
    static constexpr std::size_t kMaxWriteBytes = 65536;

    Connection(boost::asio::io_context& io, Tuple flow, Security* security,
               const MessageLimits& limits, Events events);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void connect();
    // Queues `bytes`; on an idle open connection their write starts before this returns. `done`
    // runs once they are written or the connection fails (on a closed connection, with the reason
    // it closed), never inside the call: the sender may call again from within `done`.
    void send(std::string bytes, SendCallback done);
    // Queues a message whose bytes are made just before they are written.
    void send(Encoder encode, SendCallback done);
    // RFC 5626 4.4.1 ping; with `expectPong` the flow fails when no pong follows in time.
    void ping(bool expectPong);
    void close(const std::string& reason);

    const Tuple& flow() const { return mFlow; }
    bool isOpen() const { return mState != State::Closed; }
    // Messages waiting to be written, those being written included.
    std::size_t queued() const { return mQueue.size(); }
    // Whether reading waits for the write queue to drain.
    bool readingPaused() const { return mReadPaused; }
    std::chrono::steady_clock::time_point lastUsed() const { return mLastUsed; }

private:
    enum class State { Idle, Connecting, Open, Closed };
    struct Pending {
        Encoder encode;
        std::string bytes;
        SendCallback done;
    };

    void handshake();
    void onConnected();
    void startReading();
    void onRead(std::size_t length);
    // Reads on unless the write side is backed up.
    void readMore();
    // Starts the arrival bound for a partly read message while we read, stops it otherwise.
    void watchArrival();
    void writeNext();
    // Takes the waiting messages into one write's bytes; how many it took.
    std::size_t takeBatch();
    void onWritten();
    // `done` with the failure, on a later turn of the loop.
    void fail(SendCallback done, std::string reason);
    Tuple localTuple();
    // The timer closes the connection with `reason` when it fires.
    void startTimer(std::chrono::milliseconds delay, const std::string& reason,
                    orlisk::IEventLoop::TimerId Connection::*timer);
    void stopTimer(orlisk::IEventLoop::TimerId& id);
    boost::asio::ip::tcp::socket& socket();
    template <class Operation>
    void withStream(Operation operation);

    Tuple mFlow;
    Security* mSecurity;
    Events mEvents;
    std::optional<boost::asio::ip::tcp::socket> mTcp;
    std::optional<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> mTls;
    StreamFramer mFramer;
    std::array<char, 16384> mReadBuffer{};
    std::deque<Pending> mQueue;
    // The bytes of the write in flight: the first mInFlight messages of the queue.
    std::string mOutgoing;
    std::size_t mInFlight = 0;
    bool mWriting = false;
    bool mReadPaused = false;
    // A close for a full write queue is on its way.
    bool mClosing = false;
    State mState = State::Idle;
    std::chrono::steady_clock::time_point mLastUsed;
    // The local end, once open.
    Tuple mLocal;
    orlisk::IEventLoop* mLoop;
    orlisk::IEventLoop::TimerId mConnectTimer = 0;
    orlisk::IEventLoop::TimerId mPongTimer = 0;
    orlisk::IEventLoop::TimerId mWriteTimer = 0;
    // Runs while a partly read message waits for the rest of its bytes.
    orlisk::IEventLoop::TimerId mArrivalTimer = 0;
    const std::chrono::milliseconds mMaxArrivalTime;
    std::string mClosedReason;
};

}  // namespace sip
