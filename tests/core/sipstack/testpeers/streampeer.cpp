#include "streampeer.h"

#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <future>
#include <optional>

#include "sipstack/message/parseexception.h"
#include "sipstack/transport/streamframer.h"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace sipstacktest {

struct StreamPeer::Impl {
    struct Session {
        std::optional<tcp::socket> plain;
        std::optional<asio::ssl::stream<tcp::socket>> tls;
        sip::StreamFramer framer;
        std::array<char, 4096> buffer{};
        int keepAliveFrames = 0;

        tcp::socket& socket() { return tls ? tls->next_layer() : *plain; }
        template <class F>
        void withStream(F f) {
            if (tls) {
                f(*tls);
            } else {
                f(*plain);
            }
        }
    };

    Options options;
    asio::io_context io;
    asio::ssl::context ssl{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> messages;
    int pings = 0;
    int accepted = 0;
    bool clientClosed = false;
    std::shared_ptr<Session> latest;

    void accept() {
        auto session = std::make_shared<Session>();
        if (options.tls) {
            session->tls.emplace(io, ssl);
        } else {
            session->plain.emplace(io);
        }
        acceptor.async_accept(session->socket(), [this,
                                                  session](const boost::system::error_code& ec) {
            if (ec) {
                return;
            }
            if (session->tls) {
                session->tls->async_handshake(asio::ssl::stream_base::server,
                                              [this, session](const boost::system::error_code& e) {
                                                  if (!e) {
                                                      started(session);
                                                  }
                                              });
            } else {
                started(session);
            }
            accept();
        });
    }

    void started(const std::shared_ptr<Session>& session) {
        {
            std::lock_guard lock(mutex);
            ++accepted;
            clientClosed = false;
            latest = session;
        }
        changed.notify_all();
        read(session);
    }

    void read(const std::shared_ptr<Session>& session) {
        session->withStream([this, session](auto& stream) {
            stream.async_read_some(
                asio::buffer(session->buffer),
                [this, session](const boost::system::error_code& ec, std::size_t n) {
                    if (ec) {
                        std::lock_guard lock(mutex);
                        if (session == latest) {
                            clientClosed = true;
                        }
                        changed.notify_all();
                        return;
                    }
                    received(session, std::string_view(session->buffer.data(), n));
                    read(session);
                });
        });
    }

    void received(const std::shared_ptr<Session>& session, std::string_view bytes) {
        session->framer.add(bytes);
        std::lock_guard lock(mutex);
        try {
            while (auto frame = session->framer.next()) {
                if (frame->kind == sip::StreamFramer::Frame::Kind::Message) {
                    messages.push_back(frame->message->encode());
                } else if (++session->keepAliveFrames % 2 == 0) {
                    // CRLF CRLF is one ping.
                    ++pings;
                    if (options.answerPings) {
                        send(session, "\r\n");
                    }
                }
            }
        } catch (const sip::ParseException&) {
            messages.push_back("<unreadable>");
        }
        changed.notify_all();
    }

    void send(const std::shared_ptr<Session>& session, std::string bytes) {
        auto buffer = std::make_shared<std::string>(std::move(bytes));
        session->withStream(
            [session, buffer](auto& stream) { asio::write(stream, asio::buffer(*buffer)); });
    }

    template <class Predicate>
    bool wait(std::chrono::milliseconds timeout, Predicate predicate) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, predicate);
    }
};

StreamPeer::StreamPeer(Options options) : mImpl(std::make_unique<Impl>()) {
    mImpl->options = std::move(options);
    if (mImpl->options.tls) {
        mImpl->ssl.use_certificate_chain(asio::buffer(mImpl->options.certificatePem));
        mImpl->ssl.use_private_key(asio::buffer(mImpl->options.privateKeyPem),
                                   asio::ssl::context::pem);
    }
    const tcp::endpoint endpoint(asio::ip::make_address(mImpl->options.address), 0);
    mImpl->acceptor.open(endpoint.protocol());
    mImpl->acceptor.set_option(tcp::acceptor::reuse_address(true));
    mImpl->acceptor.bind(endpoint);
    mImpl->acceptor.listen();
    mPort = mImpl->acceptor.local_endpoint().port();
    mImpl->accept();
    mImpl->thread = std::thread([impl = mImpl.get()] { impl->io.run(); });
}

StreamPeer::~StreamPeer() {
    mImpl->io.stop();
    mImpl->thread.join();
}

void StreamPeer::setAnswerPings(bool answer) {
    asio::post(mImpl->io, [impl = mImpl.get(), answer] { impl->options.answerPings = answer; });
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
    std::promise<void> done;
    asio::post(mImpl->io, [impl = mImpl.get(), &pieces, &done] {
        std::shared_ptr<Impl::Session> session;
        {
            std::lock_guard lock(impl->mutex);
            session = impl->latest;
        }
        for (const auto& piece : pieces) {
            impl->send(session, piece);
        }
        done.set_value();
    });
    done.get_future().wait();
}

void StreamPeer::dropConnection() {
    std::promise<void> done;
    asio::post(mImpl->io, [impl = mImpl.get(), &done] {
        std::lock_guard lock(impl->mutex);
        if (impl->latest) {
            boost::system::error_code ignored;
            impl->latest->socket().shutdown(tcp::socket::shutdown_both, ignored);
            impl->latest->socket().close(ignored);
        }
        done.set_value();
    });
    done.get_future().wait();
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
