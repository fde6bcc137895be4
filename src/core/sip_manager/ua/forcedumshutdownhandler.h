#pragma once

#include <functional>

#include "sipstack/dum/dumshutdownhandler.h"

namespace sip {
class DumForcedShutdown;
}

// Drives the dialog usage manager's forced shutdown while the stack thread is being destroyed:
// one usage-manager step per pass of the stack thread until the manager says it can be deleted,
// then it tells the thread to end. A manager that is down at once (ours: the start of the
// forced shutdown on the GUI thread already empties it) takes no step on the stack thread. Made on
// the GUI thread by the StackThread destructor and owned by the thread's own state, so a thread the
// destructor gives up on still has it; its steps and its flag belong to the stack thread.
class ForceDumShutdownHandler : public sip::DumShutdownHandler {
public:
    // Hands a job to the stack thread.
    using PostJob = std::function<void(std::function<void()>)>;

    // Starts the forced shutdown and posts the first step; `finished` ends the thread.
    ForceDumShutdownHandler(sip::DumForcedShutdown& dum, PostJob post,
                            std::function<void()> finished);
    ForceDumShutdownHandler(const ForceDumShutdownHandler&) = delete;
    ForceDumShutdownHandler& operator=(const ForceDumShutdownHandler&) = delete;

    void onDumCanBeDeleted() override;
    // One step (a job on the stack thread).
    void ProcessDum();

private:
    sip::DumForcedShutdown& mDum;
    PostJob mPost;
    std::function<void()> mFinished;
    bool mCanBeDeleted = false;
};
