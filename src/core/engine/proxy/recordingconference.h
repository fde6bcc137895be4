#pragma once

#include <memory>

#include "engine/core/ilocalcallchannel.h"
#include "sip_manager/bodies/adhocconfevent.h"

namespace mdl {

class RemoteId;

// The conference state a call's far end reported, read through IRecordableCall; an empty
// document for a call that offers none.
std::unique_ptr<AdHocConfEvent> ConferenceOf(ILocalCallChannel& call);
// The call's far end has named its conference.
bool HasConferenceEntity(ILocalCallChannel& call);
// Refers the call's far end to `target` without holding the call first (the far end leaves for
// the conference at once), the call ending on the transfer's final NOTIFY.
ICallControl::OperationResult ReferAtOnce(ILocalCallChannel& call, const RemoteId& target);
// Gives the call a handler that plays nothing, so that its end after a move is silent.
void Silence(ILocalCallChannel& call);

}  // namespace mdl
