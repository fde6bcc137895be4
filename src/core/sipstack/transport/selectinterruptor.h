#pragma once

namespace sip {

// Wakes the stack thread's socket wait from any thread: an eventfd that the stack's poll group
// watches. Whoever hands the stack thread work (a job) interrupts afterwards, so the work runs
// in the same wake-up instead of after the wait's time limit. Created before the stack and
// destroyed after the stack thread has ended.
class SelectInterruptor {
public:
    SelectInterruptor();
    ~SelectInterruptor();
    SelectInterruptor(const SelectInterruptor&) = delete;
    SelectInterruptor& operator=(const SelectInterruptor&) = delete;

    // Any thread.
    void interrupt();
    // Stack thread: the descriptor that becomes readable when interrupted.
    int getReadSocket() const { return mFd; }
    // Stack thread: consumes the wake-ups so the descriptor stops being readable.
    void processCleanup();

private:
    int mFd;
};

}  // namespace sip
