#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace sip {
class SipMessage;
class UserProfile;
}  // namespace sip

namespace mdl {

class IRingingAdmission;

// Decides, on the SIP stack thread, whether a new INVITE of one account rings at once, before
// the engine's thread sees it. The account publishes a copy of its SIP profile while it is
// registered (the early 180's Contact comes from it); its local call manager publishes a picture
// of its admission whenever what that checks changes. Both are swapped atomically; nothing here
// takes a lock.
//
// An INVITE let through holds the gate until the engine's thread has admitted or refused it
// (Release), so that a second INVITE meanwhile, which the first call would make the admission
// refuse as busy, never rings early. A hold whose INVITE never reached the engine (refused by
// the usage manager under load) lapses after the INVITE transaction's own time-out.
//
// Owned by the account; Admit on the stack thread, everything else on the engine's thread.
class RingingGate {
public:
    // RFC 3261 17.2.1: 64*T1, after which the caller has given up on the INVITE anyway.
    static constexpr std::chrono::milliseconds kHoldLapse{32000};

    RingingGate();
    ~RingingGate();
    RingingGate(const RingingGate&) = delete;
    RingingGate& operator=(const RingingGate&) = delete;

    // Null while the account is not registered.
    void PublishProfile(std::shared_ptr<const sip::UserProfile> profile);
    // Null while no INVITE may ring at once (a call rings or is being set up, the manager is
    // stopped, ...).
    void PublishAdmission(std::shared_ptr<const IRingingAdmission> admission);
    // The INVITE that holds the gate has been admitted or refused.
    void Release();

    // The profile to ring `invite` with, holding the gate; null when it may not ring at once
    // (then the gate is not held).
    std::shared_ptr<const sip::UserProfile> Admit(const sip::SipMessage& invite);

private:
    bool Hold();

    std::atomic<std::shared_ptr<const sip::UserProfile>> profile_;
    std::atomic<std::shared_ptr<const IRingingAdmission>> admission_;
    // When the gate was held (steady clock ticks); 0 while free.
    std::atomic<std::int64_t> heldSince_{0};
};

}  // namespace mdl
