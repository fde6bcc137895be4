#pragma once

namespace mdl {

// What marks a call as an intercom call (taken at once by the callee, played on its
// loudspeaker): whoever holds a call tells intercom calls apart by asking for this interface.
class IIntercomChannel {
public:
    virtual ~IIntercomChannel() = default;

    // 1 for a call this side placed, 0 for one it received.
    virtual int IsOutgoing() = 0;
};

}  // namespace mdl
