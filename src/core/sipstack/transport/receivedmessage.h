#pragma once

#include <memory>
#include <string>

#include "sipstack/dns/tuple.h"
#include "sipstack/message/message.h"
#include "sipstack/message/sipmessage.h"

namespace sip {

// A SIP message read from a connection, with the flow it came in on (so that an answer, or a
// later request of the same registration, can be pinned to that flow).
class ReceivedMessage : public Message {
public:
    ReceivedMessage(std::unique_ptr<SipMessage> message, Tuple source)
        : mMessage(std::move(message)), mSource(std::move(source)) {}

    SipMessage& message() { return *mMessage; }
    const SipMessage& message() const { return *mMessage; }
    std::unique_ptr<SipMessage> releaseMessage() { return std::move(mMessage); }
    const Tuple& source() const { return mSource; }

    std::string brief() const override { return "SIP message from " + mSource.toString(); }

private:
    std::unique_ptr<SipMessage> mMessage;
    Tuple mSource;
};

}  // namespace sip
