#pragma once

namespace mdl {

// What the running media of a call is protected with, as the user interface shows it (a closed
// or an open lock): SRTP, plain RTP, or nothing negotiated yet.
enum RTPEncryptionLevel { kMediaSrtp = 0, kMediaPlainRtp = 1, kMediaNotNegotiated = 2 };

}  // namespace mdl
