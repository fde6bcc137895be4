#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sipstack/message/sipmessage.h"

namespace sip {

// Cuts a byte stream (TCP, TLS) into SIP messages using Content-Length (RFC 3261 18.3), and
// recognises the CRLF keep-alives of RFC 5626 between messages; a lone CR or LF there is
// skipped. Sizes are bounded by MessageLimits. Each byte of a header block is searched once for
// the block's end, however the peer splits its writes. A framing fault throws ParseException;
// the stream cannot be resynchronised after it, so the connection is closed. One per
// connection, on the transport's thread.
class StreamFramer {
public:
    struct Frame {
        enum class Kind { Message, KeepAlive };
        Kind kind = Kind::Message;
        std::unique_ptr<SipMessage> message;
    };

    explicit StreamFramer(const MessageLimits& limits = {});

    void add(std::string_view bytes);
    // The next complete frame, or nothing until more bytes arrive.
    std::optional<Frame> next();
    std::size_t buffered() const { return mBuffer.size() - mStart; }
    // Whether a message (or a keep-alive) has begun and waits for more bytes.
    bool partial() const { return mPending != nullptr || buffered() > 0; }

private:
    std::string_view unread() const { return std::string_view(mBuffer).substr(mStart); }
    void consume(std::size_t bytes);
    bool takeHeaderBlock();

    MessageLimits mLimits;
    std::string mBuffer;
    // Bytes before it are consumed; they leave the buffer when more bytes arrive.
    std::size_t mStart = 0;
    // How much of the unread header block has been searched for its end.
    std::size_t mSearched = 0;
    std::unique_ptr<SipMessage> mPending;
    std::size_t mBodyLength = 0;
};

}  // namespace sip
