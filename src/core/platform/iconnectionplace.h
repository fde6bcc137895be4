#pragma once

#include "platform/peerprocess.h"

namespace mdl::network {

// A local server's accepted connection as its ConnectionSlots see it: the process at the other
// end, and a way to end it from another thread.
class IConnectionPlace {
public:
    virtual ~IConnectionPlace() = default;

    virtual const PeerProcess& peer() const = 0;
    // Ends the connection under the thread that reads it, which sees the end at its next or
    // current receive. Called by the slots, which hold their lock and know the connection open.
    virtual void cutOff() = 0;
};

}  // namespace mdl::network
