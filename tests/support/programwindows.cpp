#include "support/programwindows.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "support/runcommand.h"
#include "support/waituntil.h"

// Last: the X headers define macros (None, Status) that the headers above use as names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace testsupport {

using namespace std::chrono_literals;

std::string ProgramLog(const std::filesystem::path& stateHome) {
    std::string text;
    const auto folder = stateHome / "dialcraft" / "logs";
    std::error_code error;
    if (!std::filesystem::exists(folder, error)) return text;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
}

bool WindowShown(const std::string& title) {
    const auto tree = RunCommand({"xwininfo", "-root", "-tree"});
    return tree.output.find("\"" + title + "\"") != std::string::npos;
}

unsigned long ViewableWindow(const std::string& title) {
    const auto info = RunCommand({"xwininfo", "-name", title});
    if (!info.Succeeded() || info.output.find("Map State: IsViewable") == std::string::npos)
        return 0;
    const auto at = info.output.find("Window id: ");
    return at == std::string::npos ? 0 : std::stoul(info.output.substr(at + 11), nullptr, 16);
}

unsigned long SignedInWindow(ChildProcess& program, const LabServerProcess& lab) {
    unsigned long window = 0;
    WaitUntil(
        [&] {
            window = ViewableWindow("Dialcraft+");
            return !program.IsRunning() || (window != 0 && !lab.RegistrarBindings("alice").empty());
        },
        // A debug build started beside a busy test run can take half a minute to show itself.
        60s);
    return program.IsRunning() && !lab.RegistrarBindings("alice").empty() ? window : 0;
}

namespace {

// Whether `window` is a mapped override-redirect window that calls itself a menu.
bool IsShownMenu(Display* display, Window window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.map_state != IsViewable || !attributes.override_redirect)
        return false;
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom kinds[] = {XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False),
                          XInternAtom(display, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", False)};
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, type, 0, 8, False, XA_ATOM, &actual, &format, &count,
                           &after, &data) != Success ||
        data == nullptr)
        return false;
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    const bool menu = std::any_of(atoms, atoms + count, [&kinds](Atom atom) {
        return std::find(std::begin(kinds), std::end(kinds), atom) != std::end(kinds);
    });
    XFree(data);
    return menu;
}

}  // namespace

bool MenuOpen() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool shown = false;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count && !shown; ++i)
            shown = IsShownMenu(display, children[i]);
        XFree(children);
    }
    // The menu grabs the keyboard just after it maps; a grab of our own fails while it holds it.
    bool grabbed = false;
    if (shown) {
        const int grab = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                                       GrabModeAsync, CurrentTime);
        grabbed = grab == AlreadyGrabbed;
        if (grab == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
    }
    XCloseDisplay(display);
    return grabbed;
}

std::vector<Key> KeysFor(const std::string& text) {
    std::vector<Key> keys;
    for (const char c : text)
        keys.push_back({c == '\t' ? XK_Tab : c == '\n' ? XK_Return : static_cast<KeySym>(c)});
    return keys;
}

void PressKeys(unsigned long window, const std::vector<Key>& keys) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    for (const Key& key : keys) {
        const KeyCode code = XKeysymToKeycode(display, key.symbol);
        ASSERT_NE(code, 0) << "no key types " << key.symbol;
        std::vector<KeyCode> held;
        if (key.alt) held.push_back(XKeysymToKeycode(display, XK_Alt_L));
        if (key.ctrl) held.push_back(XKeysymToKeycode(display, XK_Control_L));
        if (XkbKeycodeToKeysym(display, code, 0, 0) != key.symbol)
            held.push_back(XKeysymToKeycode(display, XK_Shift_L));
        for (const KeyCode modifier : held) XTestFakeKeyEvent(display, modifier, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        for (const KeyCode modifier : held)
            XTestFakeKeyEvent(display, modifier, False, CurrentTime);
        XSync(display, False);
        // The program reads each key before the next, as it would from a typist.
        std::this_thread::sleep_for(30ms);
    }
    XCloseDisplay(display);
}

}  // namespace testsupport
