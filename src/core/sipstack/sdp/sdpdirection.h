#pragma once

namespace sip {

// The media direction attributes of RFC 4566 6 (RFC 3264 6.1); sendrecv when none is given.
enum class SdpDirection { SendRecv, SendOnly, RecvOnly, Inactive };

}  // namespace sip
