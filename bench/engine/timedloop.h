#pragma once

#include <chrono>

#include "platform/ieventloop.h"
#include "support/virtualeventloop.h"

namespace enginebench {

// The thread's loop for a bench: runs everything on a virtual-time loop and notes when each
// callback began, so that a signal raised inside a completion can tell how long that completion
// has run (the reply's parse and merge, with the HTTP layer's own handling), in the thread's CPU
// time: other processes' load then changes the figure little. Objects that post
// must be made after it, or they post past it.
class TimedLoop final : public orlisk::IEventLoop {
public:
    explicit TimedLoop(testsupport::VirtualEventLoop& inner);
    ~TimedLoop() override;

    bool Post(Callback callback) override;
    TimerId StartTimer(std::chrono::milliseconds interval, bool repeating,
                       Callback callback) override;
    void StopTimer(TimerId id) override;
    bool IsLoopThread() const override;

    // Milliseconds of this thread's CPU time since the running callback began.
    double MsInCallback() const;
    // This thread's CPU time in milliseconds.
    static double ThreadCpuMs();

private:
    Callback Timed(Callback callback);

    testsupport::VirtualEventLoop& inner_;
    IEventLoop* previous_;
    double startedMs_ = 0;
};

}  // namespace enginebench
