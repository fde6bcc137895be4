#pragma once

#include <functional>
#include <memory>

namespace mdl {

class AsyncExec;

// Performs a change of an established SIP session (a re-INVITE for hold or resume) and, while
// the dialog layer refuses it in the session's present state (an offer still unanswered, say),
// tries again after 200 ms, then after doubling delays: at most 9 attempts over about 51 s. When
// the last attempt is refused too, the give-up action runs, once. Success is not reported here:
// the session's own signals tell it.
//
// Only the dialog layer's refusal (sip::UsageUseException) is retried; any other exception of
// the first attempt reaches the creator, and of a later attempt is logged by the timer. Created
// by a call's state and kept by it; destroying it cancels a pending retry. Runs on the thread
// that created it (the GUI thread), whose loop fires the retries.
class SafeSessionModification {
public:
    // The number of retries after the first attempt, and the first retry's delay (each further
    // retry waits twice as long as the one before).
    static constexpr int kMaxRetries = 8;
    static constexpr int kFirstDelayMs = 200;

    // Makes the first attempt at once.
    SafeSessionModification(std::function<void()> modification, std::function<void()> giveUp);
    ~SafeSessionModification();
    SafeSessionModification(const SafeSessionModification&) = delete;
    SafeSessionModification& operator=(const SafeSessionModification&) = delete;

private:
    void ScheduleRetry();
    void OnTimer();

    std::function<void()> modification_;
    std::function<void()> giveUp_;
    int retries_ = 0;
    std::unique_ptr<AsyncExec> timer_;
};

}  // namespace mdl
