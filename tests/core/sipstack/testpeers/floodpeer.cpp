#include "floodpeer.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "peerlistener.h"
#include "peersession.h"
#include "sipstack/message/extensionparameter.h"
#include "sipstack/message/headertypes.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/parseexception.h"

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
    explicit Impl(Options peerOptions)
        : options(std::move(peerOptions)),
          listener({.tls = options.tls,
                    .certificatePem = options.certificatePem,
                    .privateKeyPem = options.privateKeyPem,
                    .receiveBuffer = options.receiveBuffer,
                    .readBuffer = 65536}) {}

    Options options;
    // Before the sessions, so that their sockets go before the listener's io context.
    PeerListener listener;
    std::shared_ptr<PeerSession> latest;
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

    void started(const std::shared_ptr<PeerSession>& session) {
        latest = session;
        update([](Tally& t) {
            ++t.connections;
            t.clientClosed = false;
        });
        if (!held.empty()) {
            session->queue(std::exchange(held, {}));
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

    void read(const std::shared_ptr<PeerSession>& session) {
        if (!reading) {
            return;
        }
        session->readSome(
            [this, session](const boost::system::error_code& ec, std::string_view bytes) {
                if (ec) {
                    if (session == latest) {
                        update([](Tally& t) { t.clientClosed = true; });
                    }
                    return;
                }
                received(session, bytes);
                read(session);
            });
    }

    void received(const std::shared_ptr<PeerSession>& session, std::string_view bytes) {
        session->framer.add(bytes);
        try {
            while (auto frame = session->framer.next()) {
                if (frame->kind == sip::StreamFramer::Frame::Kind::KeepAlive) {
                    if (session->pingCompleted()) {
                        session->queue("\r\n");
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
    void answer(const std::shared_ptr<PeerSession>& session, const sip::SipMessage& request) {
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
        session->queue(response->encode());
    }

    void tallyResponse(const std::shared_ptr<PeerSession>& session,
                       const sip::SipMessage& response) {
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
            session->queue(BurstAck(target, transport(), *index,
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
};

FloodPeer::FloodPeer(Options options) : mImpl(std::make_unique<Impl>(std::move(options))) {
    mPort = mImpl->listener.port();
    mImpl->listener.start(
        [impl = mImpl.get()](const std::shared_ptr<PeerSession>& s) { impl->started(s); });
}

FloodPeer::~FloodPeer() { mImpl->listener.stop(); }

void FloodPeer::flood(const std::string& method, int count, const std::string& target) {
    mImpl->listener.runOnThread([&] {
        auto& impl = *mImpl;
        impl.target = target;
        const std::size_t first = impl.finished.size();
        impl.finished.resize(first + static_cast<std::size_t>(count), false);
        std::string burst;
        for (std::size_t i = first; i < impl.finished.size(); ++i) {
            burst += BurstRequest(method, target, impl.transport(), i);
        }
        if (impl.latest) {
            impl.latest->queue(std::move(burst));
        } else {
            impl.held += burst;
        }
    });
}

void FloodPeer::setReading(bool reading) {
    mImpl->listener.runOnThread([&] {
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
