#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "sipstack/dum/earlyprovisionalhandler.h"

namespace mdl {

class ISipEngine;

// Rings new calls on the SIP stack thread: an INVITE the engine says would ring (see
// ISipEngine::RingingProfile) gets its 183 and 180 there, in the order the engine's admission
// sends them and with the program's session headers, before the engine's thread learns of the
// call. INVITEs with Replaces or Join take over a call instead of ringing, so they never ring
// early. Installed on the usage manager by the session factory, which disarms it when it goes
// (the usage manager may be gone by then); called on the stack thread only.
class EarlyRinging : public sip::EarlyProvisionalHandler {
public:
    explicit EarlyRinging(ISipEngine& engine);

    std::shared_ptr<const sip::UserProfile> ringingProfile(const sip::SipMessage& invite) override;
    void decorate(const sip::SipMessage& invite, sip::SipMessage& provisional) override;
    // Every admitted INVITE has 183 before it rings, whichever thread admits it.
    std::vector<int> provisionalCodes() const override { return {183, 180}; }

    // From now on nothing rings early and the engine is not asked.
    void Disarm() { armed_ = false; }

private:
    ISipEngine& engine_;
    std::atomic<bool> armed_{true};
};

}  // namespace mdl
