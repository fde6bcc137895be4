#include "history/throbbertimer.h"

#include "platform/asyncexec.h"

namespace gui {

ThrobberTimer::ThrobberTimer(std::function<void(int frame)> showFrame)
    : showFrame_(std::move(showFrame)) {
    showFrame_(frame_);
    timer_ = std::make_unique<mdl::AsyncExec>([this] { OnTick(); }, kFrameMs, true);
}

ThrobberTimer::~ThrobberTimer() = default;

void ThrobberTimer::OnTick() {
    frame_ = frame_ % kFrames + 1;
    showFrame_(frame_);
    // Replacing the timer from its own callback is allowed: the callback runs to its end.
    timer_ = std::make_unique<mdl::AsyncExec>([this] { OnTick(); }, kFrameMs, true);
}

}  // namespace gui
