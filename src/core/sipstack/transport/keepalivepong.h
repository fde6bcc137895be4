#pragma once

#include <string>

#include "sipstack/dns/tuple.h"
#include "sipstack/message/message.h"

namespace sip {

// The server answered our CRLF CRLF ping on a flow with a CRLF pong (RFC 5626 4.4.1).
class KeepAlivePong : public Message {
public:
    explicit KeepAlivePong(Tuple flow) : mFlow(std::move(flow)) {}

    const Tuple& getFlow() const { return mFlow; }
    std::string brief() const override { return "keep-alive pong on " + mFlow.toString(); }

private:
    Tuple mFlow;
};

}  // namespace sip
