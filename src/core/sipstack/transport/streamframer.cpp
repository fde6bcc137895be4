#include "sipstack/transport/streamframer.h"

#include "sipstack/message/parseexception.h"

namespace sip {
StreamFramer::StreamFramer(const MessageLimits& limits) : mLimits(limits) {}

void StreamFramer::add(std::string_view bytes) { mBuffer.append(bytes); }

std::optional<StreamFramer::Frame> StreamFramer::next() {
    if (!mPending) {
        // RFC 5626 4.4.1: a CRLF between messages is a keep-alive (a pong to our CRLF CRLF ping).
        if (mBuffer.starts_with("\r\n")) {
            mBuffer.erase(0, 2);
            return Frame{Frame::Kind::KeepAlive, nullptr};
        }
        if (mBuffer == "\r" || !takeHeaderBlock()) {
            return std::nullopt;
        }
    }
    if (mBuffer.size() < mBodyLength) {
        return std::nullopt;
    }
    mPending->setBody(mBuffer.substr(0, mBodyLength));
    mBuffer.erase(0, mBodyLength);
    return Frame{Frame::Kind::Message, std::move(mPending)};
}

bool StreamFramer::takeHeaderBlock() {
    const auto blank = SipMessage::findHeaderEnd(mBuffer);
    if (!blank) {
        if (mBuffer.size() > mLimits.maxHeaderBytes) {
            throw ParseException("header block too large", "StreamFramer", mLimits.maxHeaderBytes);
        }
        return false;
    }
    auto msg = SipMessage::parseHeaderBlock(std::string_view(mBuffer).substr(0, blank->blockLength),
                                            mLimits);
    const std::optional<std::size_t> length = msg->declaredContentLength();
    if (!length) {
        throw ParseException("Content-Length missing on a stream", "StreamFramer",
                             blank->blockLength);
    }
    if (*length > mLimits.maxBodyBytes) {
        throw ParseException("body too large", "StreamFramer", blank->blockLength);
    }
    mBuffer.erase(0, blank->bodyStart);
    mPending = std::move(msg);
    mBodyLength = *length;
    return true;
}

}  // namespace sip
