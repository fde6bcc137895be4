#pragma once

#include <memory>

#include "engine/core/ilocalcallchannel.h"
#include "sip_manager/bodies/adhocconfevent.h"

namespace mdl {

// The conference state a call's far end reported, read through IRecordableCall; an empty
// document for a call that offers none.
std::unique_ptr<AdHocConfEvent> ConferenceOf(ILocalCallChannel& call);
// The call's far end has named its conference.
bool HasConferenceEntity(ILocalCallChannel& call);
// Gives the call a handler that plays nothing, so that its end after a move is silent.
void Silence(ILocalCallChannel& call);

}  // namespace mdl
