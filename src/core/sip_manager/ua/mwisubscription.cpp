#include "sip_manager/ua/mwisubscription.h"

namespace mdl {

MwiSubscription::MwiSubscription(std::shared_ptr<ISubscription> subscription)
    : LatestBodySubscription(std::move(subscription),
                             L"MwiSubscription::OnUpdated, can't get multipart document") {}

MwiSubscription::~MwiSubscription() = default;

bool MwiSubscription::MessagesWaiting() { return Latest() && Latest()->MessagesWaiting(); }

bool MwiSubscription::Lookup(bool (MwiContents::*get)(MwiCounts&), MwiCounts& counts) {
    return Latest() && (Latest()->*get)(counts);
}

bool MwiSubscription::GetVoiceMessage(MwiCounts& counts) {
    return Lookup(&MwiContents::GetVoiceMessage, counts);
}
bool MwiSubscription::GetFaxMessage(MwiCounts& counts) {
    return Lookup(&MwiContents::GetFaxMessage, counts);
}
bool MwiSubscription::GetMissedCallsMessage(MwiCounts& counts) {
    return Lookup(&MwiContents::GetMissedCallsMessage, counts);
}
bool MwiSubscription::GetCallRecordingMessage(MwiCounts& counts) {
    return Lookup(&MwiContents::GetCallRecordingMessage, counts);
}

}  // namespace mdl
