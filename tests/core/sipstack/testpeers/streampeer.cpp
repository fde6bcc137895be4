#include "streampeer.h"

#include <utility>

#include "peerlistener.h"
#include "peersession.h"
#include "sipstack/message/parseexception.h"

namespace sipstacktest {

struct StreamPeer::Impl {
    explicit Impl(Options peerOptions)
        : options(std::move(peerOptions)),
          listener({.address = options.address,
                    .tls = options.tls,
                    .certificatePem = options.certificatePem,
                    .privateKeyPem = options.privateKeyPem}) {}

    Options options;
    // Before the sessions, so that their sockets go before the listener's io context.
    PeerListener listener;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> messages;
    int pings = 0;
    int accepted = 0;
    bool clientClosed = false;
    std::shared_ptr<PeerSession> latest;

    void started(const std::shared_ptr<PeerSession>& session) {
        {
            std::lock_guard lock(mutex);
            ++accepted;
            clientClosed = false;
            latest = session;
        }
        changed.notify_all();
        read(session);
    }

    void read(const std::shared_ptr<PeerSession>& session) {
        session->readSome(
            [this, session](const boost::system::error_code& ec, std::string_view bytes) {
                if (ec) {
                    std::lock_guard lock(mutex);
                    if (session == latest) {
                        clientClosed = true;
                    }
                    changed.notify_all();
                    return;
                }
                received(session, bytes);
                read(session);
            });
    }

    void received(const std::shared_ptr<PeerSession>& session, std::string_view bytes) {
        session->framer.add(bytes);
        std::lock_guard lock(mutex);
        try {
            while (auto frame = session->framer.next()) {
                if (frame->kind == sip::StreamFramer::Frame::Kind::Message) {
                    messages.push_back(frame->message->encode());
                } else if (session->pingCompleted()) {
                    ++pings;
                    if (options.answerPings) {
                        session->writeNow("\r\n");
                    }
                }
            }
        } catch (const sip::ParseException&) {
            messages.push_back("<unreadable>");
        }
        changed.notify_all();
    }

    template <class Predicate>
    bool wait(std::chrono::milliseconds timeout, Predicate predicate) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, predicate);
    }
};

StreamPeer::StreamPeer(Options options) : mImpl(std::make_unique<Impl>(std::move(options))) {
    mPort = mImpl->listener.port();
    mImpl->listener.start(
        [impl = mImpl.get()](const std::shared_ptr<PeerSession>& s) { impl->started(s); });
}

StreamPeer::~StreamPeer() { mImpl->listener.stop(); }

void StreamPeer::setAnswerPings(bool answer) {
    mImpl->listener.post([impl = mImpl.get(), answer] { impl->options.answerPings = answer; });
}

bool StreamPeer::waitFor(const std::function<bool(const std::vector<std::string>&, int)>& ready,
                         std::chrono::milliseconds timeout) {
    return mImpl->wait(timeout, [&] { return ready(mImpl->messages, mImpl->pings); });
}

bool StreamPeer::waitForConnections(int count, std::chrono::milliseconds timeout) {
    return mImpl->wait(timeout, [&] { return mImpl->accepted >= count; });
}

bool StreamPeer::waitForClientClose(std::chrono::milliseconds timeout) {
    return mImpl->wait(timeout, [&] { return mImpl->clientClosed; });
}

void StreamPeer::write(const std::vector<std::string>& pieces) {
    mImpl->listener.runOnThread([&] {
        std::shared_ptr<PeerSession> session;
        {
            std::lock_guard lock(mImpl->mutex);
            session = mImpl->latest;
        }
        for (const auto& piece : pieces) {
            session->writeNow(piece);
        }
    });
}

void StreamPeer::dropConnection() {
    mImpl->listener.runOnThread([&] {
        std::lock_guard lock(mImpl->mutex);
        if (mImpl->latest) {
            boost::system::error_code ignored;
            mImpl->latest->socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
            mImpl->latest->socket().close(ignored);
        }
    });
}

std::vector<std::string> StreamPeer::messages() const {
    std::lock_guard lock(mImpl->mutex);
    return mImpl->messages;
}

int StreamPeer::connections() const {
    std::lock_guard lock(mImpl->mutex);
    return mImpl->accepted;
}

}  // namespace sipstacktest
