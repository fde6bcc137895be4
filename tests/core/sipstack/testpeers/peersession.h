#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include "sipstack/transport/streamframer.h"

namespace sipstacktest {

// One connection a test peer accepted, plain or TLS, with its framer. All calls run on the
// peer's thread. Pending work keeps the session alive, so it must be made by make_shared.
class PeerSession : public std::enable_shared_from_this<PeerSession> {
public:
    // `tls` null makes a plain TCP connection.
    PeerSession(boost::asio::io_context& io, boost::asio::ssl::context* tls,
                std::size_t readBuffer);

    boost::asio::ip::tcp::socket& socket();
    bool isTls() const { return mTls.has_value(); }
    // Completes the server side of the TLS handshake.
    void handshake(std::function<void(const boost::system::error_code&)> done);

    // Reads once into the session's buffer; a call while a read is pending does nothing.
    void readSome(std::function<void(const boost::system::error_code&, std::string_view)> done);
    // Writes before it returns.
    void writeNow(const std::string& bytes);
    // Writes in the background, in order, so the caller's thread can keep reading.
    void queue(std::string bytes);

    // Counts a keep-alive frame; true when it completes a CRLF CRLF ping.
    bool pingCompleted() { return ++mKeepAliveFrames % 2 == 0; }

    sip::StreamFramer framer;

private:
    template <class F>
    void withStream(F f) {
        if (mTls) {
            f(*mTls);
        } else {
            f(*mPlain);
        }
    }
    void writeNext();

    std::optional<boost::asio::ip::tcp::socket> mPlain;
    std::optional<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> mTls;
    std::vector<char> mBuffer;
    bool mReadPending = false;
    std::deque<std::shared_ptr<const std::string>> mOutgoing;
    bool mWriting = false;
    int mKeepAliveFrames = 0;
};

}  // namespace sipstacktest
