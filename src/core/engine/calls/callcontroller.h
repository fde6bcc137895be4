#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/core/icallcontrol.h"

namespace mdl {

class AsyncExec;
class ILocalCallChannel;
class ILocalCallManager;

// Holds or resumes a batch of calls and reports one combined outcome: true once every call it
// asked has held (resumed) or ended, false as soon as one call reports failure or the batch
// does not finish within kTimeoutMs. A run never reports from inside itself (its caller is a
// state machine's entry, and the report processes an event on that machine): a batch that
// finished at once reports on the loop's next turn, one that could not start says so by its
// return value and reports nothing. Destroying the controller cancels every report. GUI thread.
class CallController {
public:
    using Calls = std::vector<std::shared_ptr<ICallControl>>;
    // A hold is a re-INVITE (RFC 3261 timer B: 64*T1 = 32 s) that the call may retry for a while.
    static constexpr int kTimeoutMs = 40000;

    CallController(ILocalCallManager& manager, Calls calls);
    ~CallController();
    CallController(const CallController&) = delete;
    CallController& operator=(const CallController&) = delete;

    boost::signals2::connection ConnectCompleted(const std::function<void(bool)>& slot);

    // One run each. The hold run skips calls held locally and unanswered incoming calls. False
    // when a call refused outright (NotAllowed): the calls after it were not asked and no report
    // follows.
    bool HoldAll();
    bool UnholdAll();

private:
    struct Item {
        std::shared_ptr<ICallControl> call;
        std::vector<ICallControl::Connection> connections;
    };

    bool Run(bool hold);
    void OnSucceeded(ICallControl& call);
    void OnFailed();
    void OnCallTerminated(const std::shared_ptr<ILocalCallChannel>& channel);
    void Remove(const ICallControl* call);
    void Arm(bool result, int delayMs);
    void Complete(bool result);

    ILocalCallManager& manager_;
    Calls calls_;
    std::vector<std::shared_ptr<Item>> pending_;
    // Every connection of the current run's items, kept until the controller goes.
    std::vector<std::shared_ptr<Item>> watched_;
    boost::signals2::signal<void(bool)> completed_;
    bool running_ = false;
    bool failedDuringRun_ = false;
    bool reported_ = false;
    std::unique_ptr<AsyncExec> timer_;
};

}  // namespace mdl
