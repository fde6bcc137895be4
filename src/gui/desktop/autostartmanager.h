#pragma once

#include <memory>

// Starts the program when the user logs in to the desktop. Created on demand, used once and
// deleted by the caller; all state lives in the desktop's autostart folder. GUI thread.
class AutoStartManager {
public:
    virtual ~AutoStartManager() = default;
    // Whether logging in starts the program in the background. Throws AutoStartException when
    // the autostart file cannot be read.
    virtual bool IsAutoStarting() = 0;
    // Throws AutoStartException when the autostart file cannot be written or removed.
    virtual void SetAutoStart(bool on) = 0;

    static std::unique_ptr<AutoStartManager> Create();
};
