#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/runcommand.h"
#include "support/virtualeventloop.h"

namespace testsupport {

// Runs a client on a worker while this thread serves `loop`, the GUI loop the local web
// server's endpoints hand their work to.
inline CommandResult RunWhileServing(VirtualEventLoop& loop, const std::vector<std::string>& argv,
                                     std::chrono::milliseconds timeout) {
    CommandResult result;
    std::atomic<bool> finished{false};
    // The flag is set before the wake-up is posted: a future only turns ready after its task
    // returns, so a loop woken from inside the task could miss it and sleep on.
    std::thread client([&] {
        result = RunCommand(argv, {.timeout = timeout});
        finished = true;
        loop.Post([] {});
    });
    loop.RunUntil([&] { return finished.load(); }, timeout + std::chrono::seconds(5));
    client.join();
    return result;
}

}  // namespace testsupport
