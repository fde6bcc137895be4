#pragma once

#include "sip_manager/bodies/mwicounts.h"
#include "sip_manager/ua/isubscriptionusage.h"

namespace mdl {

// The usage of the user's own "message-summary" subscription (RFC 3842). The look-ups answer
// from the latest body: nothing is waiting and no class is known before the first one.
class IMwiSubscription : public ISubscriptionUsage {
public:
    virtual bool MessagesWaiting() = 0;
    virtual bool GetVoiceMessage(MwiCounts& counts) = 0;
    virtual bool GetFaxMessage(MwiCounts& counts) = 0;
    virtual bool GetMissedCallsMessage(MwiCounts& counts) = 0;
    virtual bool GetCallRecordingMessage(MwiCounts& counts) = 0;
};

}  // namespace mdl
