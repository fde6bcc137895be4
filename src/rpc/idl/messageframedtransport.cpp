#include "rpc/idl/messageframedtransport.h"

namespace rpc {

uint32_t MessageFramedTransport::readEnd() {
    const uint32_t bytes = TFramedTransport::readEnd();
    resetConsumedMessageSize();
    return bytes;
}

}  // namespace rpc
