#pragma once

#include <cstdint>
#include <memory>

#include "platform/idledetector.h"

namespace mdl {
class AsyncExec;
}

// The idle detector over an idle-time source: a timer compares the source's idle time with the
// threshold. While the user is active the next look comes no sooner than the threshold can be
// reached (idle time grows only with the clock), so an active desktop is asked about once per
// threshold rather than every interval; while idle, or while the source cannot tell, it looks
// every interval, to see the user come back. Without a source, or while it cannot tell, the
// state stays as it was. See IdleDetector for ownership and thread.
class IdleDetectorImpl final : public IdleDetector {
public:
    IdleDetectorImpl(int pollIntervalMs, int thresholdMs, std::unique_ptr<IIdleTimeSource> source);
    ~IdleDetectorImpl() override;

    bool IsIdle() const override { return idle_; }

private:
    void CheckIdle();
    void CheckAfter(int delayMs);

    std::unique_ptr<IIdleTimeSource> source_;
    std::unique_ptr<mdl::AsyncExec> checkTimer_;
    bool idle_ = false;
    int pollIntervalMs_;
    std::uint32_t thresholdMs_;
};
