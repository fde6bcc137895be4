#pragma once

#include "sipstack/dum/dumshutdownhandler.h"

class StackThread;

namespace sip {
class DumForcedShutdown;
}

// Drives the dialog usage manager's forced shutdown on the stack thread while the stack
// thread is being destroyed: one usage-manager step per pass of the thread, until the manager
// says it can be deleted; then it tells the thread to end. Lives on the stack of the
// StackThread destructor (GUI thread); its steps and its flag belong to the stack thread.
class ForceDumShutdownHandler : public sip::DumShutdownHandler {
public:
    // Starts the forced shutdown and posts the first step.
    ForceDumShutdownHandler(StackThread& thread, sip::DumForcedShutdown& dum);
    ForceDumShutdownHandler(const ForceDumShutdownHandler&) = delete;
    ForceDumShutdownHandler& operator=(const ForceDumShutdownHandler&) = delete;

    void onDumCanBeDeleted() override;
    // One step (a job on the stack thread).
    void ProcessDum();

private:
    StackThread& mThread;
    sip::DumForcedShutdown& mDum;
    bool mCanBeDeleted = false;
};
