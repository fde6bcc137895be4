#include "sip_manager/ua/forcedumshutdownhandler.h"

#include "sip_manager/ua/stackthread.h"
#include "sipstack/dum/dumforcedshutdown.h"

ForceDumShutdownHandler::ForceDumShutdownHandler(StackThread& thread, sip::DumForcedShutdown& dum)
    : mThread(thread), mDum(dum) {
    mCanBeDeleted = false;
    mDum.forceShutdown(this);
    mThread.PostJob([this] { ProcessDum(); });
}

void ForceDumShutdownHandler::onDumCanBeDeleted() { mCanBeDeleted = true; }

void ForceDumShutdownHandler::ProcessDum() {
    mDum.process();
    if (mCanBeDeleted) {
        mThread.shutdown();
        return;
    }
    mThread.PostJob([this] { ProcessDum(); });
}
