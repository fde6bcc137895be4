#pragma once

#include <memory>
#include <vector>

namespace sip {

class SipMessage;
class UserProfile;

// Lets the application have a new INVITE answered with 180 Ringing (after any other provisional
// responses it always sends first) on the thread that queues it for the usage manager (the stack
// thread), before the usage manager's own thread gets to it: the caller hears ringing without
// the round trip between the two threads. The session then starts as if its handler had sent
// those responses itself: one To tag, the last one repeated every minute while early, and the
// handler's own copy of the last one is not sent a second time. An INVITE the usage manager would
// refuse anyway (RFC 3261 8.2 checks, malformed SDP, too brief a session interval) never rings
// early. Called on the queuing thread: an implementation reads only what is safe there.
class EarlyProvisionalHandler {
public:
    virtual ~EarlyProvisionalHandler() = default;

    // The profile of the account that takes `invite` when the call is to ring at once; null
    // leaves the INVITE to the usage manager's thread. Only read, and only on this thread, while
    // the responses are built.
    virtual std::shared_ptr<const UserProfile> ringingProfile(const SipMessage& invite) = 0;
    // Adds to each early `provisional` what the application adds to every message of a session
    // (its part of onReadyToSend).
    virtual void decorate(const SipMessage& invite, SipMessage& provisional) = 0;
    // The provisional status codes sent, in this order, each a 1xx other than 100; the last is
    // the one the session adopts.
    virtual std::vector<int> provisionalCodes() const { return {180}; }
};

}  // namespace sip
