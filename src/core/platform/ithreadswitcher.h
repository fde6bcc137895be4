#pragma once

#include <functional>

// Hands callbacks from any thread to the thread that created the switcher.
class IThreadSwitcher {
public:
    virtual ~IThreadSwitcher() = default;

    // Any thread. Queues the callback to run on the owner thread, after the calls posted before
    // it and never inside this call. False when the switcher is closed: the call never runs.
    virtual bool Post(std::function<void()> callback) = 0;

    // Owner thread. Stops the switcher; calls still queued are dropped without running.
    virtual void Close() = 0;
};
