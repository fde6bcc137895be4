#pragma once

#include <string>

#include "sipstack/dns/tuple.h"
#include "sipstack/message/message.h"

namespace sip {

// A flow has ended: the peer closed it, it failed (read or write error, framing fault,
// oversized input, missing keep-alive pong), or we closed it. Users that registered for
// connection termination receive one per connection that had been established.
class ConnectionTerminated : public Message {
public:
    ConnectionTerminated(Tuple flow, std::string reason)
        : mFlow(std::move(flow)), mReason(std::move(reason)) {}

    const Tuple& getFlow() const { return mFlow; }
    const std::string& reason() const { return mReason; }

    std::string brief() const override {
        return "connection terminated: " + mFlow.toString() + ", " + mReason;
    }

private:
    Tuple mFlow;
    std::string mReason;
};

}  // namespace sip
