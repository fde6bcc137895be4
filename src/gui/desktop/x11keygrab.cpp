#include "gui/desktop/x11keygrab.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <glib-unix.h>

#include <stdexcept>

namespace gui {

namespace {

// Caps Lock, Num Lock (Mod2 on every current keymap) and Scroll Lock (Mod5 on many), in every
// combination: a passive grab matches only the exact modifier state it names.
constexpr unsigned kLockMasks[] = {0,
                                   LockMask,
                                   Mod2Mask,
                                   Mod5Mask,
                                   LockMask | Mod2Mask,
                                   LockMask | Mod5Mask,
                                   Mod2Mask | Mod5Mask,
                                   LockMask | Mod2Mask | Mod5Mask};

bool g_grabRefused = false;

int NoteGrabError(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) g_grabRefused = true;
    return 0;
}

}  // namespace

X11KeyGrab::X11KeyGrab(const std::string& keyName, std::function<void()> onRelease)
    : onRelease_(std::move(onRelease)) {
    const KeySym symbol = XStringToKeysym(keyName.c_str());
    if (symbol == NoSymbol) throw std::runtime_error("no key named " + keyName);
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) throw std::runtime_error("no X display to grab " + keyName + " on");
    keyCode_ = static_cast<unsigned char>(XKeysymToKeycode(display_, symbol));
    // Without detectable auto-repeat a held key reports a release before every repeated press.
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    const Window root = DefaultRootWindow(display_);
    XSync(display_, False);
    g_grabRefused = false;
    XErrorHandler previous = XSetErrorHandler(NoteGrabError);
    for (const unsigned mask : kLockMasks)
        XGrabKey(display_, keyCode_, mask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(previous);
    if (keyCode_ == 0 || g_grabRefused) {
        XCloseDisplay(display_);
        throw std::runtime_error(keyName + " is taken by another program");
    }
    watch_ = g_unix_fd_add(ConnectionNumber(display_), G_IO_IN, &X11KeyGrab::OnReadable, this);
}

X11KeyGrab::~X11KeyGrab() {
    if (watch_ != 0) g_source_remove(watch_);
    const Window root = DefaultRootWindow(display_);
    for (const unsigned mask : kLockMasks) XUngrabKey(display_, keyCode_, mask, root);
    XCloseDisplay(display_);  // flushes the ungrabs
}

int X11KeyGrab::OnReadable(int, GIOCondition, void* self) {
    static_cast<X11KeyGrab*>(self)->DrainEvents();
    return G_SOURCE_CONTINUE;
}

void X11KeyGrab::DrainEvents() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == KeyRelease && event.xkey.keycode == keyCode_) onRelease_();
    }
}

}  // namespace gui
