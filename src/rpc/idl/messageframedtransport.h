#pragma once

#include <thrift/transport/TBufferTransports.h>

namespace rpc {

// Thrift's framed transport, one message per frame, with every length inside a message bounded
// by the frame that carries it. Thrift counts the bytes read against one budget that never
// starts afresh, so a long-lived connection would end ("MaxMessageSize reached") once its
// messages together had passed the bound; here the budget starts afresh at the end of each
// message, and each frame's length is the budget of the message in it.
// A string longer than what is left of its frame is refused before anything is allocated for it
// (Thrift would size it first, as declared). Used like TFramedTransport, by one thread.
class MessageFramedTransport : public apache::thrift::transport::TFramedTransport {
public:
    using TFramedTransport::TFramedTransport;

    uint32_t readEnd() override;
    const uint8_t* borrowSlow(uint8_t* buf, uint32_t* len) override;

protected:
    bool readFrame() override;
};

}  // namespace rpc
