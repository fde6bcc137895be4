#include "sipstack/transport/streamframer.h"

#include "sipstack/message/parseexception.h"

namespace sip {
StreamFramer::StreamFramer(const MessageLimits& limits) : mLimits(limits) {}

void StreamFramer::add(std::string_view bytes) {
    mBuffer.erase(0, mStart);
    mStart = 0;
    mBuffer.append(bytes);
}

void StreamFramer::consume(std::size_t bytes) {
    mStart += bytes;
    mSearched = 0;
}

std::optional<StreamFramer::Frame> StreamFramer::next() {
    if (!mPending) {
        // RFC 5626 4.4.1: a CRLF between messages is a keep-alive (a pong to our CRLF CRLF ping).
        // A lone CR or LF there is skipped, as the datagram parser does (RFC 3261 7.5); a CR
        // at the end waits for the byte after it.
        for (std::string_view rest = unread(); !rest.empty(); rest = unread()) {
            if (rest.starts_with("\r\n")) {
                consume(2);
                return Frame{Frame::Kind::KeepAlive, nullptr};
            }
            if (rest == "\r") {
                return std::nullopt;
            }
            if (rest.front() != '\r' && rest.front() != '\n') {
                break;
            }
            consume(1);
        }
        if (unread().empty() || !takeHeaderBlock()) {
            return std::nullopt;
        }
    }
    if (unread().size() < mBodyLength) {
        return std::nullopt;
    }
    mPending->setBody(std::string(unread().substr(0, mBodyLength)));
    consume(mBodyLength);
    return Frame{Frame::Kind::Message, std::move(mPending)};
}

bool StreamFramer::takeHeaderBlock() {
    const std::string_view block = unread();
    // A blank line cut by the end of the last search begins at most two bytes before it.
    const auto blank = SipMessage::findHeaderEnd(block, mSearched > 2 ? mSearched - 2 : 0);
    if (!blank) {
        mSearched = block.size();
        if (block.size() > mLimits.maxHeaderBytes) {
            throw ParseException("header block too large", "StreamFramer", mLimits.maxHeaderBytes);
        }
        return false;
    }
    auto msg = SipMessage::parseHeaderBlock(block.substr(0, blank->blockLength), mLimits);
    const std::optional<std::size_t> length = msg->declaredContentLength();
    if (!length) {
        throw ParseException("Content-Length missing on a stream", "StreamFramer",
                             blank->blockLength);
    }
    if (*length > mLimits.maxBodyBytes) {
        throw ParseException("body too large", "StreamFramer", blank->blockLength);
    }
    consume(blank->bodyStart);
    mPending = std::move(msg);
    mBodyLength = *length;
    return true;
}

}  // namespace sip
