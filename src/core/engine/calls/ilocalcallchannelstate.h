#pragma once

namespace mdl {

// The second face of a state of the call state machine: where the call stands towards the user.
class ILocalCallChannelState {
public:
    // An incoming call that has not been answered yet.
    virtual bool IsIncomingUnanswered() const { return false; }
    // Held by this side.
    virtual bool IsHeldLocally() const { return false; }

protected:
    ~ILocalCallChannelState() = default;
};

}  // namespace mdl
