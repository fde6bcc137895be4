#pragma once

#include <optional>

#include "sipstack/message/nameaddr.h"

namespace mdl {

// One step of a call's history as the server's dialog-info extension tells it: what happened
// and the party involved. A value.
struct DialogHistoryEntry {
    enum Kind { noAnswer = 0, divertedBy = 1, pickedUpFrom = 2, parked = 3 };

    Kind kind = noAnswer;
    std::optional<sip::NameAddr> party;
};

}  // namespace mdl
