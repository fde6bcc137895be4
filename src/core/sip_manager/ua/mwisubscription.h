#pragma once

#include "sip_manager/bodies/mwicontents.h"
#include "sip_manager/ua/imwisubscription.h"
#include "sip_manager/ua/latestbodysubscription.h"

namespace mdl {

// The message-waiting usage: keeps the latest message-summary body. Made by MwiUac, owned by the
// message-waiting service. GUI thread.
class MwiSubscription : public LatestBodySubscription<IMwiSubscription, MwiContents> {
public:
    explicit MwiSubscription(std::shared_ptr<ISubscription> subscription);
    ~MwiSubscription() override;

    bool MessagesWaiting() override;
    bool GetVoiceMessage(MwiCounts& counts) override;
    bool GetFaxMessage(MwiCounts& counts) override;
    bool GetMissedCallsMessage(MwiCounts& counts) override;
    bool GetCallRecordingMessage(MwiCounts& counts) override;

private:
    bool Lookup(bool (MwiContents::*get)(MwiCounts&), MwiCounts& counts);
};

}  // namespace mdl
