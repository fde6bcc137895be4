#include "rpc/idl/messageframedtransport.h"

#include <string>

#include <thrift/transport/TTransportException.h>

namespace rpc {

using apache::thrift::transport::TTransportException;

uint32_t MessageFramedTransport::readEnd() {
    const uint32_t bytes = TFramedTransport::readEnd();
    resetConsumedMessageSize();
    return bytes;
}

const uint8_t* MessageFramedTransport::borrowSlow(uint8_t* /*buf*/, uint32_t* len) {
    // The fast path serves whatever the frame holds; a borrow that reaches here asks for more,
    // which only a string declared longer than its message does.
    throw TTransportException(
        TTransportException::CORRUPTED_DATA,
        "a length of " + std::to_string(*len) + " runs past the end of its frame");
}

bool MessageFramedTransport::readFrame() {
    if (!TFramedTransport::readFrame()) return false;
    resetConsumedMessageSize();
    resetConsumedMessageSize(rBound_ - rBase_);
    return true;
}

}  // namespace rpc
