// The call channel's side of call set-up: what the ringing and answering states ask of it.

#include "engine/calls/ialerthandler.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/iuseraccount.h"

namespace mdl {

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
