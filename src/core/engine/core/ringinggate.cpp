#include "engine/core/ringinggate.h"

#include <exception>
#include <utility>

#include "engine/core/iringingadmission.h"
#include "orliskutils/logstatement.h"
#include "sipstack/dum/userprofile.h"

namespace mdl {

namespace {

orlisk::LogChannel g_ringingGateChannel(L"engine");

std::int64_t Now() {
    // Never 0, which marks a free gate.
    return std::chrono::steady_clock::now().time_since_epoch().count() | 1;
}

}  // namespace

RingingGate::RingingGate() = default;
RingingGate::~RingingGate() = default;

void RingingGate::PublishProfile(std::shared_ptr<const sip::UserProfile> profile) {
    profile_.store(std::move(profile));
}

void RingingGate::PublishAdmission(std::shared_ptr<const IRingingAdmission> admission) {
    admission_.store(std::move(admission));
}

void RingingGate::Release() { heldSince_.store(0); }

bool RingingGate::Hold() {
    std::int64_t held = heldSince_.load();
    const std::int64_t now = Now();
    const auto lapse =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(kHoldLapse).count();
    if (held != 0 && now - held < lapse) return false;
    return heldSince_.compare_exchange_strong(held, now);
}

std::shared_ptr<const sip::UserProfile> RingingGate::Admit(const sip::SipMessage& invite) {
    std::shared_ptr<const sip::UserProfile> profile = profile_.load();
    if (!profile || !Hold()) return nullptr;
    // Read once held: the engine publishes a busy admission before it releases the gate, so
    // this never sees the picture from before the last early call was admitted.
    const std::shared_ptr<const IRingingAdmission> admission = admission_.load();
    try {
        if (admission && admission->MayRing(invite)) return profile;
    } catch (const std::exception& e) {
        ORLISK_LOG(g_ringingGateChannel, orlisk::sev::info)
            << L"INVITE not rung at once: " << e.what();
    }
    Release();
    return nullptr;
}

}  // namespace mdl
