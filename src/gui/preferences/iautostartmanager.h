#pragma once

namespace gui {

// Whether the program starts with the user's desktop session. The desktop integration implements
// it; GUI thread. Neither call reports a failure: a state that cannot be read reads as off.
class IAutoStartManager {
public:
    virtual ~IAutoStartManager() = default;

    virtual bool IsAutoStarting() = 0;
    virtual void SetAutoStart(bool on) = 0;
};

}  // namespace gui
