#include "peersession.h"

#include <utility>

namespace asio = boost::asio;
using asio::ip::tcp;

namespace sipstacktest {

PeerSession::PeerSession(asio::io_context& io, asio::ssl::context* tls, std::size_t readBuffer)
    : mBuffer(readBuffer) {
    if (tls != nullptr) {
        mTls.emplace(io, *tls);
    } else {
        mPlain.emplace(io);
    }
}

tcp::socket& PeerSession::socket() { return mTls ? mTls->next_layer() : *mPlain; }

void PeerSession::handshake(std::function<void(const boost::system::error_code&)> done) {
    mTls->async_handshake(asio::ssl::stream_base::server, std::move(done));
}

void PeerSession::readSome(
    std::function<void(const boost::system::error_code&, std::string_view)> done) {
    if (mReadPending) {
        return;
    }
    mReadPending = true;
    withStream([this, &done](auto& stream) {
        stream.async_read_some(asio::buffer(mBuffer),
                               [self = shared_from_this(), done = std::move(done)](
                                   const boost::system::error_code& ec, std::size_t n) {
                                   self->mReadPending = false;
                                   done(ec, std::string_view(self->mBuffer.data(), ec ? 0 : n));
                               });
    });
}

void PeerSession::writeNow(const std::string& bytes) {
    withStream([&bytes](auto& stream) { asio::write(stream, asio::buffer(bytes)); });
}

void PeerSession::queue(std::string bytes) {
    mOutgoing.push_back(std::make_shared<const std::string>(std::move(bytes)));
    writeNext();
}

void PeerSession::writeNext() {
    if (mWriting || mOutgoing.empty()) {
        return;
    }
    mWriting = true;
    auto bytes = mOutgoing.front();
    withStream([this, bytes](auto& stream) {
        asio::async_write(
            stream, asio::buffer(*bytes),
            [self = shared_from_this(), bytes](const boost::system::error_code& ec, std::size_t) {
                self->mWriting = false;
                self->mOutgoing.pop_front();
                if (!ec) {
                    self->writeNext();
                }
            });
    });
}

}  // namespace sipstacktest
