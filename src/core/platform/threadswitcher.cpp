#include "platform/threadswitcher.h"

#include <atomic>
#include <stdexcept>

#include "orliskutils/uuid.h"
#include "platform/ieventloop.h"

// Shared between the switcher and the calls in flight: a call that arrives after Close finds the
// switcher closed and is dropped.
struct ThreadSwitcher::State {
    orlisk::IEventLoop* loop = nullptr;
    std::atomic<bool> open{true};
};

ThreadSwitcher::ThreadSwitcher() : state_(std::make_shared<State>()) {
    state_->loop = orlisk::IEventLoop::Current();
    if (!state_->loop) throw std::runtime_error("ThreadSwitcher, Can't create Window");
    name_ = L"OrliskDialcraft-" + mdl::GenerateUuid();
}

ThreadSwitcher::~ThreadSwitcher() { Close(); }

bool ThreadSwitcher::Post(std::function<void()> callback) {
    if (!state_->open.load()) return false;
    return state_->loop->Post([state = state_, callback = std::move(callback)] {
        if (state->open.load()) callback();
    });
}

void ThreadSwitcher::Close() { state_->open.store(false); }
