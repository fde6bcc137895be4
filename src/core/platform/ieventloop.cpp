#include "platform/ieventloop.h"

#include <stdexcept>
#include <string>

namespace orlisk {

namespace {
thread_local IEventLoop* t_current = nullptr;
}

IEventLoop::IEventLoop() : handle_(std::make_shared<Handle>()) { handle_->loop_ = this; }

IEventLoop::~IEventLoop() { CloseHandle(); }

void IEventLoop::CloseHandle() {
    std::lock_guard lock(handle_->mutex_);
    handle_->loop_ = nullptr;
}

bool IEventLoop::Handle::Post(Callback callback) {
    // Held while posting, so the loop cannot be destroyed in between.
    std::lock_guard lock(mutex_);
    return loop_ && loop_->Post(std::move(callback));
}

bool IEventLoop::Handle::PostIdle(Callback callback) {
    std::lock_guard lock(mutex_);
    return loop_ && loop_->PostIdle(std::move(callback));
}

IEventLoop* IEventLoop::Current() { return t_current; }

IEventLoop& IEventLoop::CurrentFor(const char* user) {
    if (t_current == nullptr) {
        throw std::logic_error(std::string(user) + " needs an event loop on its thread");
    }
    return *t_current;
}

IEventLoop* IEventLoop::SetCurrent(IEventLoop* loop) {
    IEventLoop* previous = t_current;
    t_current = loop;
    return previous;
}

}  // namespace orlisk
