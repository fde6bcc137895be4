#pragma once

namespace gui {

// The program as the desktop's handler of "callto:" and "tel:" links. The desktop integration
// implements it; GUI thread. Reports no failure.
class ICallToManager {
public:
    virtual ~ICallToManager() = default;

    // Registers the program as the links' handler, or removes that registration.
    virtual void SetHandling(bool on) = 0;
};

}  // namespace gui
