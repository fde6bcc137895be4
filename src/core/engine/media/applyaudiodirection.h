#pragma once

namespace sip {
class SdpContents;
}

namespace mdl {

// Gives every "audio" medium of `body` exactly one direction attribute for `direction` (an
// RtpDirection value; other values mean neither sending nor receiving). With `remote`, the
// peer's audio medium narrows it (RFC 3264 6.1): this side sends only where the peer receives
// and receives only where the peer sends; a remote medium without a direction attribute narrows
// nothing. Every other medium is refused (port 0). The body is encoded again from its parts.
void ApplyAudioDirection(sip::SdpContents& body, int direction, const sip::SdpContents* remote);

}  // namespace mdl
