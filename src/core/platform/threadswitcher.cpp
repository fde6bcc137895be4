#include "platform/threadswitcher.h"

#include <atomic>
#include <stdexcept>

#include "orliskutils/uuid.h"
#include "platform/ieventloop.h"

// Shared between the switcher and the calls in flight: a call that arrives after Close finds the
// switcher closed and is dropped.
struct ThreadSwitcher::State {
    std::shared_ptr<orlisk::IEventLoop::Handle> loop;
    std::atomic<bool> open{true};
};

ThreadSwitcher::ThreadSwitcher() : state_(std::make_shared<State>()) {
    orlisk::IEventLoop* loop = orlisk::IEventLoop::Current();
    if (!loop) throw std::runtime_error("ThreadSwitcher, Can't create Window");
    state_->loop = loop->GetHandle();
    name_ = L"OrliskDialcraft-" + mdl::GenerateUuid();
}

ThreadSwitcher::~ThreadSwitcher() { Close(); }

namespace {

// The call as it runs on the owner thread: dropped once the switcher is closed.
template <typename State>
std::function<void()> Guarded(const std::shared_ptr<State>& state, std::function<void()> callback) {
    return [state, callback = std::move(callback)] {
        if (state->open.load()) callback();
    };
}

}  // namespace

bool ThreadSwitcher::Post(std::function<void()> callback) {
    if (!state_->open.load()) return false;
    return state_->loop->Post(Guarded(state_, std::move(callback)));
}

bool ThreadSwitcher::PostIdle(std::function<void()> callback) {
    if (!state_->open.load()) return false;
    return state_->loop->PostIdle(Guarded(state_, std::move(callback)));
}

void ThreadSwitcher::Close() { state_->open.store(false); }
