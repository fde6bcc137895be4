#include "platform/linux/xscreensaveridlesource.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

std::unique_ptr<XScreenSaverIdleSource> XScreenSaverIdleSource::Open() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    int eventBase = 0;
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::unique_ptr<XScreenSaverIdleSource>(new XScreenSaverIdleSource(display));
}

XScreenSaverIdleSource::~XScreenSaverIdleSource() { XCloseDisplay(display_); }

std::optional<std::chrono::milliseconds> XScreenSaverIdleSource::IdleTime() {
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return std::nullopt;
    std::optional<std::chrono::milliseconds> idle;
    if (XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info)) {
        idle = std::chrono::milliseconds(info->idle);
    }
    XFree(info);
    return idle;
}
