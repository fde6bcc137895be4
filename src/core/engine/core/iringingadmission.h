#pragma once

namespace sip {
class SipMessage;
}

namespace mdl {

// An immutable picture of what an account's call admission checks of a new INVITE, taken on the
// engine's thread so that the SIP stack thread can ask it (see RingingGate). Any thread.
class IRingingAdmission {
public:
    virtual ~IRingingAdmission() = default;

    // Whether the admission, as it stood when this picture was taken, would let `invite` ring
    // (neither refuse it nor answer it by itself). May throw on a malformed INVITE.
    virtual bool MayRing(const sip::SipMessage& invite) const = 0;
};

}  // namespace mdl
