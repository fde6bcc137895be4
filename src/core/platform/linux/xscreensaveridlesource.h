#pragma once

#include <memory>

#include "platform/iidletimesource.h"

typedef struct _XDisplay Display;

// Idle time from the X server's screen-saver extension (the time since the last keyboard or
// pointer input on the display), on a display connection of its own. libX11 and libXss are loaded
// at run time by the first Open that finds a display. Owned by the idle detector;
// asked on its thread.
class XScreenSaverIdleSource final : public IIdleTimeSource {
public:
    // Nothing ("idle time unavailable", logged) when there is no X display ($DISPLAY), libX11 or
    // libXss cannot be loaded, or the display lacks the extension.
    static std::unique_ptr<XScreenSaverIdleSource> Open();
    ~XScreenSaverIdleSource() override;
    XScreenSaverIdleSource(const XScreenSaverIdleSource&) = delete;
    XScreenSaverIdleSource& operator=(const XScreenSaverIdleSource&) = delete;

    std::optional<std::chrono::milliseconds> IdleTime() override;

    // The functions taken from the libraries loaded at run time.
    struct Api;

private:
    XScreenSaverIdleSource(const Api& api, Display* display) : api_(api), display_(display) {}
    const Api& api_;
    Display* display_;
};
