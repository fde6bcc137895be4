#pragma once

#include "engine/core/remoteid.h"

namespace mdl {

// Where a camp-on call came from, as ILocalCallChannel::GetCampOnInfo gives it.
struct CampOnInfo {
    // The queue or attendant group of the call's origin.
    RemoteId target;
    // Its "x-initial-received" parameter; -1 when it has none.
    int initialReceived = -1;
};

}  // namespace mdl
