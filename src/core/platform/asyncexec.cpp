#include "platform/asyncexec.h"

#include "orliskutils/catchall.h"
#include "platform/asyncexecexception.h"

namespace mdl {

namespace {
constexpr int kMinimumIntervalMs = 10;

orlisk::IEventLoop* RequireCurrentLoop() {
    orlisk::IEventLoop* loop = orlisk::IEventLoop::Current();
    if (!loop) {
        throw AsyncExecException()
            << err_file(__FILE__) << err_line(__LINE__) << err_code(0) << err_msg("Can't SetTimer");
    }
    return loop;
}
}  // namespace

AsyncExec::AsyncExec(std::function<void()> callback, int intervalMs, bool singleShot)
    : callback_(std::make_shared<std::function<void()>>(std::move(callback))),
      loop_(RequireCurrentLoop()),
      singleShot_(singleShot) {
    const int interval = intervalMs < 1 ? kMinimumIntervalMs : intervalMs;
    id_ = loop_->StartTimer(std::chrono::milliseconds(interval), !singleShot, [this] { Notify(); });
}

AsyncExec::AsyncExec(std::function<void()> callback, NextTurn)
    : callback_(std::make_shared<std::function<void()>>(std::move(callback))),
      loop_(RequireCurrentLoop()),
      singleShot_(true) {
    // The post holds only a weak reference: destroying this object cancels the call.
    loop_->Post([weak = std::weak_ptr<std::function<void()>>(callback_)] {
        const auto callback = weak.lock();
        if (!callback) return;
        try {
            (*callback)();
        }
        ORLISK_CATCH_ALL
    });
}

AsyncExec::~AsyncExec() {
    if (id_ != 0) loop_->StopTimer(id_);
}

void AsyncExec::Notify() {
    // Forget a single-shot timer before the callback runs, so a nested loop inside the callback
    // (a modal dialog) cannot fire it again.
    if (singleShot_ && id_ != 0) {
        loop_->StopTimer(id_);
        id_ = 0;
    }
    const auto callback = callback_;
    try {
        (*callback)();
    }
    ORLISK_CATCH_ALL
    // The callback may have destroyed this object: touch nothing after it.
}

}  // namespace mdl
