/*
 * Reaches the recording features of a call through dynamic casts, so that callers can hold a plain
 * ILocalCallChannel. A call without IRecordableCall gets an empty conference document, an ordinary
 * TransferTo, or no change of alert handler.
 */
#include "engine/proxy/recordingconference.h"

#include "engine/calls/silentalerthandler.h"
#include "engine/core/irecordablecall.h"
#include "engine/proxy/localcallchannelproxy.h"

namespace mdl {

std::unique_ptr<AdHocConfEvent> ConferenceOf(ILocalCallChannel& call) {
    // A call handed out by the account carries its conference state in its current channel.
    if (auto* proxy = dynamic_cast<LocalCallChannelProxy*>(&call)) {
        const auto current = proxy->GetCurrentChannel();
        // The comparison ends the recursion for a proxy that names itself as its current channel.
        // Such a proxy, or one with no channel, is tried as a recordable call instead.
        if (current && current.get() != &call) return ConferenceOf(*current);
    }
    if (auto* recordable = dynamic_cast<IRecordableCall*>(&call))
        return recordable->GetConferenceEvent();
    return std::make_unique<AdHocConfEvent>();
}

bool HasConferenceEntity(ILocalCallChannel& call) {
    return !ConferenceOf(call)->GetEntity().host().empty();
}

ICallControl::OperationResult ReferAtOnce(ILocalCallChannel& call, const RemoteId& target) {
    // The cast is tried on the call as given, without stepping into a proxy's current channel as
    // ConferenceOf does.
    if (auto* recordable = dynamic_cast<IRecordableCall*>(&call))
        return static_cast<ICallControl::OperationResult>(
            recordable->TransferToNameAddrWithOptions(target, false, true));
    return call.TransferTo(target, false, false, true);
}

void Silence(ILocalCallChannel& call) {
    if (auto* recordable = dynamic_cast<IRecordableCall*>(&call))
        recordable->SetAlertHandler(std::make_shared<SilentAlertHandler>());
}

}  // namespace mdl
