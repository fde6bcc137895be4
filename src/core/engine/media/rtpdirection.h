#pragma once

namespace mdl {

// The direction of a call's local audio (RFC 3264 5.1, 6.1): what this side offers to send and
// to receive. Holding a call offers kRtpInactive, resuming it kRtpSendRecv.
enum RtpDirection { kRtpSendOnly = 0, kRtpRecvOnly = 1, kRtpSendRecv = 2, kRtpInactive = 3 };

}  // namespace mdl
