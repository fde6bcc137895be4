#include "sip_manager/ua/forcedumshutdownhandler.h"

#include <utility>

#include "sipstack/dum/dumforcedshutdown.h"

ForceDumShutdownHandler::ForceDumShutdownHandler(sip::DumForcedShutdown& dum, PostJob post,
                                                 std::function<void()> finished)
    : mDum(dum), mPost(std::move(post)), mFinished(std::move(finished)) {
    mDum.forceShutdown(this);
    mPost([this] { ProcessDum(); });
}

void ForceDumShutdownHandler::onDumCanBeDeleted() { mCanBeDeleted = true; }

void ForceDumShutdownHandler::ProcessDum() {
    // A manager already down is not processed: what it would handle belongs to the GUI side.
    if (!mCanBeDeleted) {
        mDum.process();
    }
    if (mCanBeDeleted) {
        mFinished();
        return;
    }
    mPost([this] { ProcessDum(); });
}
