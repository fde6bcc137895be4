#include "floodpeer.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include "sipstack/message/extensionparameter.h"
#include "sipstack/message/headertypes.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/transport/streamframer.h"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace sipstacktest {
namespace {

const std::string kCallIdPrefix = "flood-";

// Request `index` of a burst; its Call-ID, branch and From tag carry the index.
std::string BurstRequest(const std::string& method, const std::string& target,
                         const std::string& transport, std::size_t index) {
    const std::string n = std::to_string(index);
    return method + " " + target + " SIP/2.0\r\nVia: SIP/2.0/" + transport +
           " 127.0.0.1;branch=z9hG4bKflood" + n +
           "\r\nMax-Forwards: 70\r\nFrom: <sip:flooder@127.0.0.1>;tag=f" + n + "\r\nTo: <" +
           target + ">\r\nCall-ID: " + kCallIdPrefix + n + "\r\nCSeq: 1 " + method +
           "\r\nContact: <sip:flooder@127.0.0.1;transport=" + transport +
           ">\r\nContent-Length: 0\r\n\r\n";
}

// RFC 3261 17.1.1.3: the ACK of a final failure to INVITE `index`, in its transaction.
std::string BurstAck(const std::string& target, const std::string& transport, std::size_t index,
                     const std::string& toTag) {
    const std::string n = std::to_string(index);
    return "ACK " + target + " SIP/2.0\r\nVia: SIP/2.0/" + transport +
           " 127.0.0.1;branch=z9hG4bKflood" + n +
           "\r\nMax-Forwards: 70\r\nFrom: <sip:flooder@127.0.0.1>;tag=f" + n + "\r\nTo: <" +
           target + ">;tag=" + toTag + "\r\nCall-ID: " + kCallIdPrefix + n +
           "\r\nCSeq: 1 ACK\r\nContent-Length: 0\r\n\r\n";
}

// The burst index a response names, if it answers a burst request.
std::optional<std::size_t> BurstIndex(const sip::SipMessage& response) {
    const std::string& callId = response.header(sip::h_CallId).value();
    if (callId.rfind(kCallIdPrefix, 0) != 0) {
        return std::nullopt;
    }
    return std::stoul(callId.substr(kCallIdPrefix.size()));
}

}  // namespace

int FloodPeer::Tally::answered() const {
    int sum = 0;
    for (const auto& [code, count] : finals) {
        sum += count;
    }
    return sum;
}

struct FloodPeer::Impl {
    struct Session {
        std::optional<tcp::socket> plain;
        std::optional<asio::ssl::stream<tcp::socket>> tls;
        sip::StreamFramer framer;
        std::array<char, 65536> buffer{};
        std::deque<std::shared_ptr<const std::string>> outgoing;
        bool writing = false;
        bool readPending = false;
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
    std::shared_ptr<Session> latest;
    bool reading = true;
    // Per burst request: whether its final answer came; the target it went to.
    std::vector<bool> finished;
    std::string target;
    // A burst asked for before any connection is up on this side. The agent's end of a TLS flow
    // is open (and it writes) once it has sent its Finished, before this side has read it.
    std::string held;

    mutable std::mutex mutex;
    std::condition_variable changed;
    Tally tally;

    std::string transport() const { return options.tls ? "TLS" : "TCP"; }

    void accept() {
        auto session = std::make_shared<Session>();
        if (options.tls) {
            session->tls.emplace(io, ssl);
        } else {
            session->plain.emplace(io);
        }
        acceptor.async_accept(session->socket(), [this, session](boost::system::error_code ec) {
            if (ec) {
                return;
            }
            if (options.receiveBuffer > 0) {
                session->socket().set_option(
                    asio::socket_base::receive_buffer_size(options.receiveBuffer), ec);
            }
            if (session->tls) {
                session->tls->async_handshake(asio::ssl::stream_base::server,
                                              [this, session](boost::system::error_code e) {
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
        latest = session;
        update([](Tally& t) {
            ++t.connections;
            t.clientClosed = false;
        });
        if (!held.empty()) {
            send(session, std::exchange(held, {}));
        }
        read(session);
    }

    void update(const std::function<void(Tally&)>& change) {
        {
            std::lock_guard lock(mutex);
            change(tally);
        }
        changed.notify_all();
    }

    void read(const std::shared_ptr<Session>& session) {
        if (!reading || session->readPending) {
            return;
        }
        session->readPending = true;
        session->withStream([this, session](auto& stream) {
            stream.async_read_some(asio::buffer(session->buffer),
                                   [this, session](boost::system::error_code ec, std::size_t n) {
                                       session->readPending = false;
                                       if (ec) {
                                           if (session == latest) {
                                               update([](Tally& t) { t.clientClosed = true; });
                                           }
                                           return;
                                       }
                                       received(session,
                                                std::string_view(session->buffer.data(), n));
                                       read(session);
                                   });
        });
    }

    void received(const std::shared_ptr<Session>& session, std::string_view bytes) {
        session->framer.add(bytes);
        try {
            while (auto frame = session->framer.next()) {
                if (frame->kind == sip::StreamFramer::Frame::Kind::KeepAlive) {
                    // CRLF CRLF is one ping.
                    if (++session->keepAliveFrames % 2 == 0) {
                        send(session, "\r\n");
                    }
                } else if (frame->message->isRequest()) {
                    answer(session, *frame->message);
                } else {
                    tallyResponse(session, *frame->message);
                }
            }
        } catch (const sip::ParseException&) {
            boost::system::error_code ignored;
            session->socket().close(ignored);
        }
    }

    // The agent's own requests: a REGISTER binds its Contact for an hour, anything else is 200.
    void answer(const std::shared_ptr<Session>& session, const sip::SipMessage& request) {
        if (request.method() == sip::ACK) {
            return;
        }
        auto response = sip::Helper::makeResponse(request, 200);
        response->header(sip::h_To).param(sip::p_tag) = "peer";
        if (request.method() == sip::REGISTER && request.exists(sip::h_Contacts)) {
            response->header(sip::h_Contacts) = request.header(sip::h_Contacts);
            for (auto& contact : response->header(sip::h_Contacts)) {
                contact.param(sip::p_expires) = "3600";
            }
        }
        send(session, response->encode());
    }

    void tallyResponse(const std::shared_ptr<Session>& session, const sip::SipMessage& response) {
        const auto index = BurstIndex(response);
        if (!index || *index >= finished.size()) {
            return;
        }
        const int code = response.header(sip::h_StatusLine).statusCode();
        if (code < 200) {
            update([](Tally& t) { ++t.provisionals; });
            return;
        }
        if (response.header(sip::h_CSeq).method() == sip::INVITE && code >= 300) {
            send(session, BurstAck(target, transport(), *index,
                                   response.header(sip::h_To).param(sip::p_tag)));
        }
        const bool again = finished[*index];
        finished[*index] = true;
        const bool bare = code == 503 && !response.exists(sip::h_RetryAfter);
        update([&](Tally& t) {
            ++(again ? t.duplicates : t.finals[code]);
            t.busyWithoutRetryAfter += bare ? 1 : 0;
        });
    }

    void send(const std::shared_ptr<Session>& session, std::string bytes) {
        session->outgoing.push_back(std::make_shared<const std::string>(std::move(bytes)));
        writeNext(session);
    }

    void writeNext(const std::shared_ptr<Session>& session) {
        if (session->writing || session->outgoing.empty()) {
            return;
        }
        session->writing = true;
        auto bytes = session->outgoing.front();
        session->withStream([this, session, bytes](auto& stream) {
            asio::async_write(stream, asio::buffer(*bytes),
                              [this, session, bytes](boost::system::error_code ec, std::size_t) {
                                  session->writing = false;
                                  session->outgoing.pop_front();
                                  if (!ec) {
                                      writeNext(session);
                                  }
                              });
        });
    }

    // Runs `work` on the peer's thread and waits for it.
    void runOnThread(const std::function<void()>& work) {
        std::promise<void> done;
        asio::post(io, [&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }
};

FloodPeer::FloodPeer(Options options) : mImpl(std::make_unique<Impl>()) {
    mImpl->options = std::move(options);
    if (mImpl->options.tls) {
        mImpl->ssl.use_certificate_chain(asio::buffer(mImpl->options.certificatePem));
        mImpl->ssl.use_private_key(asio::buffer(mImpl->options.privateKeyPem),
                                   asio::ssl::context::pem);
    }
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    mImpl->acceptor.open(endpoint.protocol());
    mImpl->acceptor.set_option(tcp::acceptor::reuse_address(true));
    mImpl->acceptor.bind(endpoint);
    mImpl->acceptor.listen();
    mPort = mImpl->acceptor.local_endpoint().port();
    mImpl->accept();
    mImpl->thread = std::thread([impl = mImpl.get()] { impl->io.run(); });
}

FloodPeer::~FloodPeer() {
    mImpl->io.stop();
    mImpl->thread.join();
}

void FloodPeer::flood(const std::string& method, int count, const std::string& target) {
    mImpl->runOnThread([&] {
        auto& impl = *mImpl;
        impl.target = target;
        const std::size_t first = impl.finished.size();
        impl.finished.resize(first + static_cast<std::size_t>(count), false);
        std::string burst;
        for (std::size_t i = first; i < impl.finished.size(); ++i) {
            burst += BurstRequest(method, target, impl.transport(), i);
        }
        if (impl.latest) {
            impl.send(impl.latest, std::move(burst));
        } else {
            impl.held += burst;
        }
    });
}

void FloodPeer::setReading(bool reading) {
    mImpl->runOnThread([&] {
        mImpl->reading = reading;
        if (reading && mImpl->latest) {
            mImpl->read(mImpl->latest);
        }
    });
}

FloodPeer::Tally FloodPeer::tally() const {
    std::lock_guard lock(mImpl->mutex);
    return mImpl->tally;
}

bool FloodPeer::waitFor(const std::function<bool(const Tally&)>& ready,
                        std::chrono::milliseconds timeout) {
    std::unique_lock lock(mImpl->mutex);
    return mImpl->changed.wait_for(lock, timeout, [&] { return ready(mImpl->tally); });
}

}  // namespace sipstacktest
