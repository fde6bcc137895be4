#pragma once

#include <functional>
#include <string>

#include <glib.h>

struct _XDisplay;

namespace gui {

// Takes one key away from every window of the X display while it lives (a passive grab on the
// root window, with every combination of the lock modifiers, so Caps Lock or Num Lock on do not
// lose it) and reports each release of the key. It talks to the X server over a connection of
// its own, watched on the GUI thread's GLib context, so the toolkit's own connection is left
// alone. GUI thread.
class X11KeyGrab {
public:
    // `keyName` is an X keysym name ("F8"). Throws std::runtime_error when there is no X display
    // or another client already holds the key.
    X11KeyGrab(const std::string& keyName, std::function<void()> onRelease);
    ~X11KeyGrab();
    X11KeyGrab(const X11KeyGrab&) = delete;
    X11KeyGrab& operator=(const X11KeyGrab&) = delete;

private:
    static int OnReadable(int fd, GIOCondition condition, void* self);
    void DrainEvents();

    _XDisplay* display_ = nullptr;
    unsigned char keyCode_ = 0;
    unsigned watch_ = 0;
    std::function<void()> onRelease_;
};

}  // namespace gui
