#pragma once

#include <string>
#include <vector>

#include "sip_manager/bodies/dialoghistoryentry.h"

namespace mdl {

// The history of one dialog (the server's dialog-info extension): its steps in document order
// and the id of the dialog it was written for. A value.
struct DialogHistory {
    std::vector<DialogHistoryEntry> entries;
    std::wstring ref;
};

}  // namespace mdl
