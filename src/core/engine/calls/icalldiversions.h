#pragma once

#include <vector>

#include "engine/calls/diversioninfo.h"

namespace mdl {

// The diversions an incoming call came through, as its INVITE listed them: whoever holds a call
// reads them by asking for this interface, whatever wraps the channel. GUI thread only.
class ICallDiversions {
public:
    virtual ~ICallDiversions() = default;

    // In header order, the latest diversion first; empty for a call that was not diverted or that
    // this side placed.
    virtual const std::vector<DiversionInfo>& GetDiversions() const = 0;
};

}  // namespace mdl
