#pragma once

#include <thrift/transport/TBufferTransports.h>

namespace rpc {

// Thrift's framed transport with its size bound applied to each message. Thrift counts every
// byte read against the configured maximum message size but never starts the count afresh at
// the end of a message, so a long-lived connection would end ("MaxMessageSize reached") once
// its messages together had passed the bound. Used like TFramedTransport, by one thread.
class MessageFramedTransport : public apache::thrift::transport::TFramedTransport {
public:
    using TFramedTransport::TFramedTransport;

    uint32_t readEnd() override;
};

}  // namespace rpc
