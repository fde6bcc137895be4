#pragma once

#include <cstdint>
#include <memory>

#include "platform/idledetector.h"

namespace mdl {
class AsyncExec;
}

// The idle detector over an idle-time source: a repeating timer compares the source's idle time
// with the threshold. Without a source, or while it cannot tell, the state stays as it was. See
// IdleDetector for ownership and thread.
class IdleDetectorImpl final : public IdleDetector {
public:
    IdleDetectorImpl(int pollIntervalMs, int thresholdMs, std::unique_ptr<IIdleTimeSource> source);
    ~IdleDetectorImpl() override;

    bool IsIdle() const override { return idle_; }

private:
    void CheckIdle();

    std::unique_ptr<IIdleTimeSource> source_;
    std::unique_ptr<mdl::AsyncExec> checkTimer_;
    bool idle_ = false;
    std::uint32_t thresholdMs_;
};
