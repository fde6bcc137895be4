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
      checkTimer_(std::make_unique<mdl::AsyncExec>(
          [this] { CheckIdle(); }, std::max(pollIntervalMs, kMinimumPollIntervalMs), false)),
      thresholdMs_(static_cast<std::uint32_t>(std::max(thresholdMs, 0))) {}

IdleDetectorImpl::~IdleDetectorImpl() { checkTimer_.reset(); }

void IdleDetectorImpl::CheckIdle() {
    if (!source_) return;
    const auto idleTime = source_->IdleTime();
    if (!idleTime) return;
    const bool idle =
        static_cast<std::uint64_t>(std::max<std::int64_t>(idleTime->count(), 0)) >= thresholdMs_;
    if (idle == idle_) return;
    idle_ = idle;
    RaiseIdleChanged(idle);
}
