#pragma once

#include <memory>
#include <string>
#include <thread>

#include "platform/ithreadswitcher.h"

namespace orlisk {
class IEventLoop;
}

// How worker threads (HTTP, SIP stack, monitors, local servers) hand results back to the engine:
// a service creates its switcher on the GUI thread, its worker posts bound calls, and they run
// on the GUI thread's event loop in posting order. Destroy it on the owner thread, after the
// workers that post to it have stopped.
class ThreadSwitcher final : public IThreadSwitcher {
public:
    // Owner thread. Throws std::runtime_error "ThreadSwitcher, Can't create Window" when the
    // thread has no event loop.
    ThreadSwitcher();
    ~ThreadSwitcher() override;
    ThreadSwitcher(const ThreadSwitcher&) = delete;
    ThreadSwitcher& operator=(const ThreadSwitcher&) = delete;

    bool Post(std::function<void()> callback) override;
    // As Post, on the loop's idle turn (see IEventLoop::PostIdle).
    bool PostIdle(std::function<void()> callback);
    void Close() override;

    // "OrliskDialcraft-" and a fresh UUID: names the switcher in logs.
    const std::wstring& Name() const { return name_; }

private:
    struct State;
    std::shared_ptr<State> state_;
    std::wstring name_;
};
