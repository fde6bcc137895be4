#pragma once

// Waiting in the bench's engine helpers, whose own CPU time is measured: the loop sleeps until
// an event or the deadline, where the test kit's waits also wake every 10 ms to check.

#include <chrono>
#include <functional>

namespace orlisk {
class GlibEventLoop;
}

namespace benchloop {

// Runs `loop` until `done` answers true after an event, or `timeout` passes; whether it did.
// `done` may only change through what the loop dispatches.
bool WaitFor(orlisk::GlibEventLoop& loop, const std::function<bool()>& done,
             std::chrono::milliseconds timeout);

}  // namespace benchloop
