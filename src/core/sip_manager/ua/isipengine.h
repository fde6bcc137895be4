#pragma once

#include <memory>

namespace sip {
class SipMessage;
class UserProfile;
}  // namespace sip

namespace mdl {

// The engine as the SIP user-agent layer sees it: what the dialog sets and usages below the
// engine need to find the account a request belongs to. The engine implements it; lives for the
// whole process, on the GUI thread (RingingProfile aside).
class ISipEngine {
public:
    virtual ~ISipEngine() = default;

    // The user profile of the live account whose instance id is the "tinstance" parameter of the
    // request URI of `request`; null when the URI has none or no such account lives.
    virtual std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage& request) = 0;

    // Called on the SIP stack thread for each new INVITE, before the engine sees it: the
    // profile of the account that takes `invite` when that call is to ring at once, so the stack
    // answers 180 there and then (the call's session starts having rung). Null leaves the INVITE
    // to the engine, which answers it on its own thread. An implementation reads only state it
    // keeps safe for that thread (an immutable snapshot of each account's profile and of what
    // decides whether a call rings); the default rings no call early.
    virtual std::shared_ptr<const sip::UserProfile> RingingProfile(const sip::SipMessage&) {
        return nullptr;
    }
};

}  // namespace mdl
