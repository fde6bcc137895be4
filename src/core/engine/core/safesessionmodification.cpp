#include "engine/core/safesessionmodification.h"

#include <utility>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "sipstack/dum/usageuseexception.h"

namespace mdl {
namespace {

orlisk::LogChannel g_safeSessionModificationChannel(L"session");

}  // namespace

SafeSessionModification::SafeSessionModification(std::function<void()> modification,
                                                 std::function<void()> giveUp)
    : modification_(std::move(modification)), giveUp_(std::move(giveUp)) {
    try {
        modification_();
    } catch (const sip::UsageUseException& e) {
        ORLISK_LOG(g_safeSessionModificationChannel, orlisk::sev::error)
            << L"SafeSessionModification::SafeSessionModification, Exception caught: "
            << orlisk::Utf8ToWideString(e.what()) << L". Will retry.";
        ScheduleRetry();
    }
}

SafeSessionModification::~SafeSessionModification() = default;

void SafeSessionModification::ScheduleRetry() {
    const int delayMs = kFirstDelayMs << retries_;
    ++retries_;
    ORLISK_LOG(g_safeSessionModificationChannel, orlisk::sev::debug)
        << L"SafeSessionModification::ScheduleRetry, Retry after " << delayMs;
    timer_ = std::make_unique<AsyncExec>([this] { OnTimer(); }, delayMs, true);
}

void SafeSessionModification::OnTimer() {
    // The timer that called this stays alive until the callback returns (AsyncExec keeps its
    // callback), so replacing it below is safe.
    try {
        modification_();
    } catch (const sip::UsageUseException&) {
        if (retries_ >= kMaxRetries) {
            ORLISK_LOG(g_safeSessionModificationChannel, orlisk::sev::warning)
                << L"SafeSessionModification::OnTimer, Giving up.";
            giveUp_();
            return;
        }
        ScheduleRetry();
    }
}

}  // namespace mdl
