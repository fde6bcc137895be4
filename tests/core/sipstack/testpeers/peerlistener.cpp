#include "peerlistener.h"

#include <future>
#include <utility>

namespace asio = boost::asio;
using asio::ip::tcp;

namespace sipstacktest {

PeerListener::PeerListener(const Options& options)
    : mTls(options.tls), mReceiveBuffer(options.receiveBuffer), mReadBuffer(options.readBuffer) {
    if (mTls) {
        mSsl.use_certificate_chain(asio::buffer(options.certificatePem));
        mSsl.use_private_key(asio::buffer(options.privateKeyPem), asio::ssl::context::pem);
    }
    const tcp::endpoint endpoint(asio::ip::make_address(options.address), 0);
    mAcceptor.open(endpoint.protocol());
    mAcceptor.set_option(tcp::acceptor::reuse_address(true));
    mAcceptor.bind(endpoint);
    mAcceptor.listen();
    mPort = mAcceptor.local_endpoint().port();
}

PeerListener::~PeerListener() { stop(); }

void PeerListener::start(Started started) {
    mStarted = std::move(started);
    accept();
    mThread = std::thread([this] { mIo.run(); });
}

void PeerListener::stop() {
    mIo.stop();
    if (mThread.joinable()) {
        mThread.join();
    }
}

void PeerListener::runOnThread(const std::function<void()>& work) {
    std::promise<void> done;
    asio::post(mIo, [&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

void PeerListener::post(std::function<void()> work) { asio::post(mIo, std::move(work)); }

void PeerListener::accept() {
    auto session = std::make_shared<PeerSession>(mIo, mTls ? &mSsl : nullptr, mReadBuffer);
    mAcceptor.async_accept(session->socket(), [this, session](boost::system::error_code ec) {
        if (ec) {
            return;
        }
        if (mReceiveBuffer > 0) {
            session->socket().set_option(asio::socket_base::receive_buffer_size(mReceiveBuffer),
                                         ec);
        }
        if (session->isTls()) {
            session->handshake([this, session](const boost::system::error_code& e) {
                if (!e) {
                    mStarted(session);
                }
            });
        } else {
            mStarted(session);
        }
        accept();
    });
}

}  // namespace sipstacktest
