// The call channel's side of call set-up: what the ringing and answering states ask of it.

#include "engine/calls/ialerthandler.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/iuseraccount.h"

namespace mdl {

unsigned int LocalCallChannel::GetNonHoldedCallsCount() {
    return manager_ != nullptr ? manager_->GetNonHoldedCallsCount() : 0;
}

void LocalCallChannel::HoldOtherCalls() {
    if (manager_ == nullptr) {
        // No manager, no other calls: they are all on hold.
        OnHoldOthersResult(true);
        return;
    }
    holdResult_ = manager_->ConnectHoldResult([this](bool held) { OnHoldOthersResult(held); });
    manager_->HoldCalls(name_);
}

void LocalCallChannel::PlayRingSound() {
    if (GetNonHoldedCallsCount() <= 1) {
        alertHandler_->StartAlertRing();
        return;
    }
    const ISettingsManager* settings = account_.GetSettingsManager();
    if (settings->GetInt(L"/general/second-incoming-call-playsound", 1) == 1)
        alertHandler_->StartAlertRingInCall();
}

bool LocalCallChannel::ConsumeReplacement() {
    const bool had = replacement_.has_value();
    replacement_.reset();
    return had;
}

}  // namespace mdl
