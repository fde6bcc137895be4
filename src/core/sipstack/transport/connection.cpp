#include "sipstack/transport/connection.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>
#include <vector>

#include "sipstack/message/baseexception.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/tlsfailure.h"

namespace asio = boost::asio;
using boost::asio::ip::tcp;

namespace sip {
namespace {

bool IsPeerClose(const boost::system::error_code& ec) {
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
           ec == asio::error::connection_reset;
}

}  // namespace

Connection::Connection(asio::io_context& io, Tuple flow, Security* security,
                       const MessageLimits& limits, Events events)
    : mFlow(std::move(flow)),
      mSecurity(security),
      mEvents(std::move(events)),
      mFramer(limits),
      mLastUsed(std::chrono::steady_clock::now()),
      mLoop(orlisk::IEventLoop::Current()),
      mMaxArrivalTime(limits.maxArrivalTime) {
    if (mLoop == nullptr) {
        throw BaseException("Connection: the stack's thread has no event loop");
    }
    if (mFlow.transport == TransportType::TLS) {
        if (mSecurity == nullptr) {
            throw BaseException("Connection: TLS without a security object");
        }
        mTls.emplace(io, mSecurity->context());
        // asio has OpenSSL free a connection's record buffers whenever they run empty: every
        // message read or written then took and gave back some 17 kB, and each such allocation
        // made glibc's malloc consolidate its small free chunks. A flow is long-lived and carries
        // a message every few seconds at least; its two buffers are kept for its life instead.
        SSL_clear_mode(mTls->native_handle(), SSL_MODE_RELEASE_BUFFERS);
    } else {
        mTcp.emplace(io);
    }
}

Connection::~Connection() {
    stopTimer(mConnectTimer);
    stopTimer(mPongTimer);
    stopTimer(mWriteTimer);
    stopTimer(mArrivalTimer);
}

tcp::socket& Connection::socket() { return mTls ? mTls->next_layer() : *mTcp; }

template <class Operation>
void Connection::withStream(Operation operation) {
    if (mTls) {
        operation(*mTls);
    } else {
        operation(*mTcp);
    }
}

void Connection::connect() {
    mState = State::Connecting;
    startTimer(kConnectTimeout, "connecting timed out", &Connection::mConnectTimer);
    boost::system::error_code ec;
    const tcp::endpoint peer(asio::ip::make_address(mFlow.address, ec), mFlow.port);
    if (ec) {
        asio::post(socket().get_executor(),
                   [self = shared_from_this()] { self->close("not a numeric address"); });
        return;
    }
    socket().async_connect(peer,
                           [self = shared_from_this()](const boost::system::error_code& error) {
                               if (self->mState == State::Closed) {
                                   return;
                               }
                               if (error) {
                                   self->close("connect failed: " + error.message());
                                   return;
                               }
                               // Every write is a whole message: Nagle's algorithm would only
                               // hold one written right after another (a 180 after its 183)
                               // until the peer's delayed ACK, some 40 ms.
                               boost::system::error_code ignored;
                               self->socket().set_option(tcp::no_delay(true), ignored);
                               if (self->mTls) {
                                   self->handshake();
                               } else {
                                   self->onConnected();
                               }
                           });
}

void Connection::handshake() {
    try {
        mSecurity->prepareClient(mTls->native_handle(),
                                 mFlow.tlsDomain.empty() ? mFlow.address : mFlow.tlsDomain);
    } catch (const BaseException& e) {
        close(e.what());
        return;
    }
    mTls->async_handshake(
        asio::ssl::stream_base::client,
        [self = shared_from_this()](const boost::system::error_code& error) {
            if (self->mState == State::Closed) {
                return;
            }
            if (!error) {
                self->onConnected();
                return;
            }
            // The kind of failure leads the reason, so that the account can tell the user a
            // bad certificate from a server that is down.
            std::string detail = error.message();
            const long verify = SSL_get_verify_result(self->mTls->native_handle());
            if (verify != X509_V_OK) {
                detail += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
            }
            self->close(TlsFailure::Describe(TlsFailure::FromVerifyResult(verify), detail));
        });
}

void Connection::onConnected() {
    stopTimer(mConnectTimer);
    // A connected socket's local end does not change: asked once, not for every message.
    mLocal = localTuple();
    mState = State::Open;
    mLastUsed = std::chrono::steady_clock::now();
    startReading();
    writeNext();
}

void Connection::send(std::string bytes, SendCallback done) {
    send([bytes = std::move(bytes)](const Tuple&) { return bytes; }, std::move(done));
}

void Connection::send(Encoder encode, SendCallback done) {
    if (mState != State::Closed && mQueue.size() >= kMaxQueued) {
        // Closed on the next turn of the loop: the sender may be in the middle of its own
        // bookkeeping, which the failures of everything queued would otherwise re-enter.
        const std::string reason =
            "write queue full (" + std::to_string(kMaxQueued) + " messages waiting)";
        fail(std::move(done), reason);
        if (!mClosing) {
            mClosing = true;
            asio::post(socket().get_executor(),
                       [self = shared_from_this(), reason] { self->close(reason); });
        }
        return;
    }
    if (mState == State::Closed) {
        fail(std::move(done), "connection closed: " + mClosedReason);
        return;
    }
    mQueue.push_back({std::move(encode), {}, std::move(done)});
    writeNext();
}

void Connection::fail(SendCallback done, std::string reason) {
    if (!done) {
        return;
    }
    asio::post(socket().get_executor(), [flow = mFlow, reason = std::move(reason),
                                         done = std::move(done)] { done(flow, reason); });
}

void Connection::writeNext() {
    if (mWriting || mState != State::Open) {
        return;
    }
    mInFlight = takeBatch();
    if (mInFlight == 0) {
        return;
    }
    mWriting = true;
    startTimer(kWriteTimeout, "write timed out", &Connection::mWriteTimer);
    withStream([this](auto& stream) {
        asio::async_write(
            stream, asio::buffer(mOutgoing),
            [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                self->mWriting = false;
                if (self->mState == State::Closed) {
                    return;
                }
                self->stopTimer(self->mWriteTimer);
                if (error) {
                    self->close("write failed: " + error.message());
                    return;
                }
                self->onWritten();
            });
    });
}

std::size_t Connection::takeBatch() {
    mOutgoing.clear();
    std::size_t taken = 0;
    while (taken < mQueue.size() && (taken == 0 || mOutgoing.size() < kMaxWriteBytes)) {
        Pending& next = mQueue[taken];
        if (next.encode) {
            try {
                next.bytes = next.encode(mLocal);
            } catch (const std::exception& e) {
                // One message that cannot be written is that message's failure, not the
                // connection's.
                SendCallback done = std::move(next.done);
                mQueue.erase(mQueue.begin() + static_cast<std::ptrdiff_t>(taken));
                fail(std::move(done), std::string("message not encodable: ") + e.what());
                continue;
            }
            next.encode = nullptr;
        }
        mOutgoing += next.bytes;
        std::string().swap(next.bytes);
        ++taken;
    }
    return taken;
}

void Connection::onWritten() {
    mLastUsed = std::chrono::steady_clock::now();
    std::vector<SendCallback> written;
    for (std::size_t i = 0; i < mInFlight; ++i) {
        written.push_back(std::move(mQueue.front().done));
        mQueue.pop_front();
    }
    mInFlight = 0;
    if (mReadPaused && mQueue.size() <= kResumeReadingAt) {
        mReadPaused = false;
        watchArrival();
        startReading();
    }
    for (auto& done : written) {
        if (done) {
            done(mFlow, {});
        }
    }
    writeNext();
}

Tuple Connection::localTuple() {
    Tuple local;
    local.transport = mFlow.transport;
    local.flowKey = mFlow.flowKey;
    boost::system::error_code error;
    const tcp::endpoint endpoint = socket().local_endpoint(error);
    if (!error) {
        local.address = endpoint.address().to_string();
        local.port = endpoint.port();
    }
    return local;
}

void Connection::ping(bool expectPong) {
    if (mState != State::Open) {
        return;
    }
    send("\r\n\r\n", {});
    if (expectPong && mPongTimer == 0) {
        startTimer(kPongTimeout, "no keep-alive pong", &Connection::mPongTimer);
    }
}

void Connection::startReading() {
    withStream([this](auto& stream) {
        stream.async_read_some(asio::buffer(mReadBuffer),
                               [self = shared_from_this()](const boost::system::error_code& error,
                                                           std::size_t length) {
                                   if (self->mState == State::Closed) {
                                       return;
                                   }
                                   if (error) {
                                       self->close(IsPeerClose(error)
                                                       ? "closed by the peer"
                                                       : "read failed: " + error.message());
                                       return;
                                   }
                                   self->onRead(length);
                               });
    });
}

void Connection::onRead(std::size_t length) {
    mLastUsed = std::chrono::steady_clock::now();
    try {
        mFramer.add(std::string_view(mReadBuffer.data(), length));
        while (auto frame = mFramer.next()) {
            if (frame->kind == StreamFramer::Frame::Kind::Message) {
                // The bound runs from the first byte of the message after it.
                stopTimer(mArrivalTimer);
                mEvents.message(*this, std::move(frame->message));
            } else if (mPongTimer != 0) {
                stopTimer(mPongTimer);
                mEvents.pong(*this);
            }
            if (mState == State::Closed) {
                return;
            }
        }
    } catch (const ParseException& e) {
        // The stream cannot be resynchronised after a framing fault (RFC 3261 18.3).
        close(std::string("unreadable stream: ") + e.what());
        return;
    }
    readMore();
}

void Connection::readMore() {
    // The peer's requests wait in its socket, and in the end in the peer itself, until our
    // answers have left: its load then costs it time, not us memory or the flow.
    if (mQueue.size() >= kPauseReadingAt) {
        mReadPaused = true;
    }
    watchArrival();
    if (!mReadPaused) {
        startReading();
    }
}

void Connection::watchArrival() {
    // While reading waits for our own writes, the rest of a message cannot arrive: that is not
    // the peer's delay (the write time-out bounds that wait).
    if (!mFramer.partial() || mReadPaused) {
        stopTimer(mArrivalTimer);
    } else if (mArrivalTimer == 0) {
        startTimer(mMaxArrivalTime, "message not complete in time", &Connection::mArrivalTimer);
    }
}

void Connection::close(const std::string& reason) {
    if (mState == State::Closed) {
        return;
    }
    auto self = shared_from_this();
    const bool established = mState == State::Open;
    mState = State::Closed;
    mClosedReason = reason;
    stopTimer(mConnectTimer);
    stopTimer(mPongTimer);
    stopTimer(mWriteTimer);
    stopTimer(mArrivalTimer);
    boost::system::error_code ignored;
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
    // A write in flight still reads mOutgoing until it completes as aborted.
    std::vector<SendCallback> unsent;
    for (auto& pending : mQueue) {
        unsent.push_back(std::move(pending.done));
    }
    mQueue.clear();
    mInFlight = 0;
    for (auto& done : unsent) {
        if (done) {
            done(mFlow, reason);
        }
    }
    mEvents.closed(*this, reason, established);
}

void Connection::startTimer(std::chrono::milliseconds delay, const std::string& reason,
                            orlisk::IEventLoop::TimerId Connection::*timer) {
    this->*timer = mLoop->StartTimer(delay, false, [weak = weak_from_this(), reason, timer] {
        if (auto self = weak.lock()) {
            (*self).*timer = 0;
            self->close(reason);
        }
    });
}

void Connection::stopTimer(orlisk::IEventLoop::TimerId& id) {
    if (id != 0) {
        mLoop->StopTimer(id);
        id = 0;
    }
}

}  // namespace sip
