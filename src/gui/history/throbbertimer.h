#pragma once

#include <functional>
#include <memory>

namespace mdl {
class AsyncExec;
}

namespace gui {

// The busy animation's clock: from frame 1, the next of 12 frames every 41 ms, round and round,
// each handed to the owner's slot, until the object is destroyed. A single-shot timer re-armed
// at each frame, so a slow frame never queues up more. Owned by the animated control; GUI thread.
class ThrobberTimer {
public:
    static constexpr int kFrames = 12;
    static constexpr int kFrameMs = 41;

    // Shows frame 1 through `showFrame` at once.
    explicit ThrobberTimer(std::function<void(int frame)> showFrame);
    ~ThrobberTimer();
    ThrobberTimer(const ThrobberTimer&) = delete;
    ThrobberTimer& operator=(const ThrobberTimer&) = delete;

    int GetFrame() const { return frame_; }

private:
    void OnTick();

    std::function<void(int)> showFrame_;
    std::unique_ptr<mdl::AsyncExec> timer_;
    int frame_ = 1;
};

}  // namespace gui
