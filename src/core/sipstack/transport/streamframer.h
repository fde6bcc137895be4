#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sipstack/message/sipmessage.h"

namespace sip {

// Cuts a byte stream (TCP, TLS) into SIP messages using Content-Length (RFC 3261 18.3), and
// recognises the CRLF keep-alives of RFC 5626 between messages. Sizes are bounded by
// MessageLimits. A framing fault throws ParseException; the stream cannot be resynchronised
// after it, so the connection is closed. One per connection, on the transport's thread.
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
    std::size_t buffered() const { return mBuffer.size(); }

private:
    bool takeHeaderBlock();

    MessageLimits mLimits;
    std::string mBuffer;
    std::unique_ptr<SipMessage> mPending;
    std::size_t mBodyLength = 0;
};

}  // namespace sip
