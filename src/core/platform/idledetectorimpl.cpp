#include "platform/idledetectorimpl.h"

#include <algorithm>

#include "platform/asyncexec.h"
#include "platform/iidletimesource.h"

namespace {
constexpr int kMinimumPollIntervalMs = 50;
}

IdleDetectorImpl::IdleDetectorImpl(int pollIntervalMs, int thresholdMs,
                                   std::unique_ptr<IIdleTimeSource> source)
    : source_(std::move(source)),
      pollIntervalMs_(std::max(pollIntervalMs, kMinimumPollIntervalMs)),
      thresholdMs_(static_cast<std::uint32_t>(std::max(thresholdMs, 0))) {
    if (source_) CheckAfter(pollIntervalMs_);
}

IdleDetectorImpl::~IdleDetectorImpl() { checkTimer_.reset(); }

void IdleDetectorImpl::CheckAfter(int delayMs) {
    checkTimer_ = std::make_unique<mdl::AsyncExec>([this] { CheckIdle(); }, delayMs, true);
}

void IdleDetectorImpl::CheckIdle() {
    // Again after the interval, whatever the source answers (or throws).
    CheckAfter(pollIntervalMs_);
    const auto idleTime = source_->IdleTime();
    if (!idleTime) return;
    const auto idleMs = static_cast<std::uint64_t>(std::max<std::int64_t>(idleTime->count(), 0));
    const bool idle = idleMs >= thresholdMs_;
    if (!idle && thresholdMs_ - idleMs > static_cast<std::uint64_t>(pollIntervalMs_))
        CheckAfter(static_cast<int>(thresholdMs_ - idleMs));
    if (idle == idle_) return;
    idle_ = idle;
    RaiseIdleChanged(idle);
}
