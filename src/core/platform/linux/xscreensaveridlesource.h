#pragma once

#include <memory>

#include "platform/iidletimesource.h"

typedef struct _XDisplay Display;

// Idle time from the X server's screen-saver extension (the time since the last keyboard or
// pointer input on the display), on a display connection of its own. Owned by the idle detector;
// asked on its thread.
class XScreenSaverIdleSource final : public IIdleTimeSource {
public:
    // Nothing when there is no X display ($DISPLAY) or it lacks the extension.
    static std::unique_ptr<XScreenSaverIdleSource> Open();
    ~XScreenSaverIdleSource() override;
    XScreenSaverIdleSource(const XScreenSaverIdleSource&) = delete;
    XScreenSaverIdleSource& operator=(const XScreenSaverIdleSource&) = delete;

    std::optional<std::chrono::milliseconds> IdleTime() override;

private:
    explicit XScreenSaverIdleSource(Display* display) : display_(display) {}
    Display* display_;
};
