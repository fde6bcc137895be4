#include "support/programwindows.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "support/runcommand.h"
#include "support/waituntil.h"

// Last: the X headers define macros (None, Status) that the headers above use as names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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
            if (!program.IsRunning()) return true;
            if (window == 0 || lab.RegistrarBindings("alice").empty()) return false;
            // The first configuration rebuilds a window built from defaults just before the
            // account registers, and the hiding of the old one may not have reached the display
            // yet: once the program has answered a ping, a window still shown is the one that
            // stays.
            return ReadByProgram(window, std::chrono::seconds(5)) &&
                   ViewableWindow("Dialcraft+") == window;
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

namespace {

// How long a window may take to take the keyboard, and a program to read a key, on a machine
// busy with the rest of the suite.
constexpr auto kKeyboardLimit = 30s;

// A connection of the test's own to its display.
using DisplayConnection = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

DisplayConnection Connect() { return {XOpenDisplay(nullptr), &XCloseDisplay}; }

thread_local bool t_refused = false;

int NoteRefusal(Display*, XErrorEvent*) {
    t_refused = true;
    return 0;
}

// Runs `work` (X requests on `display`) with the server's refusals noted instead of ending the
// process, as Xlib's own handler does: windows come and go under the test (a key closes one, the
// program ends). True when the server refused none of them.
template <typename Work>
bool Tolerating(Display* display, Work&& work) {
    const auto previous = XSetErrorHandler(NoteRefusal);
    t_refused = false;
    work();
    XSync(display, False);
    XSetErrorHandler(previous);
    return !t_refused;
}

// Whether `inner` is `outer` or lies inside it (a toolkit focuses a child of its top level).
bool Within(Display* display, Window inner, Window outer) {
    while (inner != None && inner != PointerRoot) {
        if (inner == outer) return true;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, inner, &root, &parent, &children, &count) == 0) return false;
        if (children != nullptr) XFree(children);
        if (parent == root) return false;
        inner = parent;
    }
    return false;
}

Window Focus(Display* display) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

// `window` as a failure names it: its id and the title of the first window up from it that has
// one.
std::string Describe(Display* display, Window window) {
    if (window == None) return "no window";
    if (window == PointerRoot) return "the window under the pointer";
    std::ostringstream text;
    text << "0x" << std::hex << window;
    for (Window at = window; at != None;) {
        char* name = nullptr;
        if (XFetchName(display, at, &name) != 0 && name != nullptr) {
            text << " \"" << name << "\"";
            XFree(name);
            break;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, at, &root, &parent, &children, &count) == 0) break;
        if (children != nullptr) XFree(children);
        at = parent == root ? None : parent;
    }
    return text.str();
}

std::string Describe(const Key& key) {
    const char* name = XKeysymToString(key.symbol);
    return std::string(key.ctrl ? "Ctrl+" : "") + (key.alt ? "Alt+" : "") +
           (name != nullptr ? name : std::to_string(key.symbol));
}

bool Viewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// Waits until `window` is shown, then brings it to the front with the keyboard focus, through the
// window manager (which would otherwise hand the focus back to the window it last chose) and
// directly; waits until the focus is in it and the program has read the change. Fails the test
// otherwise.
bool TakeKeyboard(Display* display, Window window) {
    if (!WaitUntil([&] { return Viewable(display, window); }, kKeyboardLimit)) {
        ADD_FAILURE() << "no key pressed: " << Describe(display, window) << " is not shown";
        return false;
    }
    if (Within(display, Focus(display), window)) return ReadByProgram(window, kKeyboardLimit);
    XEvent activate{};
    activate.xclient.type = ClientMessage;
    activate.xclient.window = window;
    activate.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    activate.xclient.format = 32;
    activate.xclient.data.l[0] = 2;  // asked for by the user, through a pager
    activate.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &activate);
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    if (!WaitUntil([&] { return Within(display, Focus(display), window); }, kKeyboardLimit)) {
        ADD_FAILURE() << "no key pressed: " << Describe(display, window)
                      << " did not take the keyboard focus, which stays in "
                      << Describe(display, Focus(display));
        return false;
    }
    if (!ReadByProgram(window, kKeyboardLimit)) {
        ADD_FAILURE() << "no key pressed: the program of " << Describe(display, window)
                      << " did not read its focus change";
        return false;
    }
    return true;
}

// Presses `key` and waits until the program that owns `window` has read it.
bool Press(Display* display, Window window, const Key& key) {
    const KeyCode code = XKeysymToKeycode(display, key.symbol);
    if (code == 0) {
        ADD_FAILURE() << "no key types " << Describe(key);
        return false;
    }
    std::vector<KeyCode> held;
    if (key.alt) held.push_back(XKeysymToKeycode(display, XK_Alt_L));
    if (key.ctrl) held.push_back(XKeysymToKeycode(display, XK_Control_L));
    if (XkbKeycodeToKeysym(display, code, 0, 0) != key.symbol)
        held.push_back(XKeysymToKeycode(display, XK_Shift_L));
    for (const KeyCode modifier : held) XTestFakeKeyEvent(display, modifier, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    for (const KeyCode modifier : held) XTestFakeKeyEvent(display, modifier, False, CurrentTime);
    // The server has handed the key to the focused window's program once this returns.
    XSync(display, False);
    if (ReadByProgram(window, kKeyboardLimit)) return true;
    ADD_FAILURE() << "the program of " << Describe(display, window) << " did not read "
                  << Describe(key);
    return false;
}

}  // namespace

bool ReadByProgram(unsigned long window, std::chrono::milliseconds limit,
                   const std::function<void()>& meanwhile) {
    const auto display = Connect();
    if (!display) return false;
    const Window root = DefaultRootWindow(display.get());
    const Atom protocols = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display.get(), "_NET_WM_PING", False);
    static std::atomic<long> pings{0};
    const long stamp = ++pings;
    const bool asked = Tolerating(display.get(), [&] {
        // The toolkit answers to the root window, where only those who listen for its
        // children's changes hear it.
        XSelectInput(display.get(), root, SubstructureNotifyMask);
        XEvent question{};
        question.xclient.type = ClientMessage;
        question.xclient.window = window;
        question.xclient.message_type = protocols;
        question.xclient.format = 32;
        question.xclient.data.l[0] = static_cast<long>(ping);
        question.xclient.data.l[1] = stamp;
        question.xclient.data.l[2] = static_cast<long>(window);
        XSendEvent(display.get(), window, False, NoEventMask, &question);
    });
    // A window that is gone went with what the program read last (a key that closed it).
    if (!asked) return true;
    return WaitUntil(
        [&] {
            meanwhile();
            XEvent answer;
            while (XCheckTypedWindowEvent(display.get(), root, ClientMessage, &answer)) {
                if (answer.xclient.message_type == protocols &&
                    static_cast<Atom>(answer.xclient.data.l[0]) == ping &&
                    answer.xclient.data.l[1] == stamp)
                    return true;
            }
            XWindowAttributes attributes;
            return !Tolerating(display.get(),
                               [&] { XGetWindowAttributes(display.get(), window, &attributes); });
        },
        limit, 5ms);
}

bool AwaitStillPicture(unsigned long window, std::chrono::milliseconds limit) {
    const auto display = Connect();
    if (!display) return false;
    std::string last;
    int same = 0;
    const bool still = WaitUntil(
        [&] {
            if (!ReadByProgram(window, kKeyboardLimit)) return false;
            std::string picture;
            Tolerating(display.get(), [&] {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display.get(), window, &attributes) == 0) return;
                XImage* image = XGetImage(display.get(), window, 0, 0, attributes.width,
                                          attributes.height, AllPlanes, ZPixmap);
                if (image == nullptr) return;
                picture.assign(image->data, image->bytes_per_line * image->height);
                XDestroyImage(image);
            });
            same = !picture.empty() && picture == last ? same + 1 : 0;
            last = std::move(picture);
            return same >= 2;
        },
        limit, 100ms);
    if (!still)
        ADD_FAILURE() << "the picture of " << Describe(display.get(), window)
                      << " did not hold still within " << limit.count() << " ms";
    return still;
}

bool HoldsKeyboard(unsigned long window) {
    const auto display = Connect();
    bool holds = false;
    if (display)
        Tolerating(display.get(),
                   [&] { holds = Within(display.get(), Focus(display.get()), window); });
    return holds;
}

std::string KeyboardHolder() {
    const auto display = Connect();
    std::string holder = "no window: the display does not answer";
    if (display)
        Tolerating(display.get(), [&] { holder = Describe(display.get(), Focus(display.get())); });
    return holder;
}

namespace {

bool PressKeysOn(Display* display, Window window, const std::vector<Key>& keys) {
    if (!TakeKeyboard(display, window)) return false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Window focus = Focus(display);
        if (!Within(display, focus, window) && !MenuOpen()) {
            ADD_FAILURE() << Describe(keys[i]) << " (key " << i + 1 << " of " << keys.size()
                          << ") not pressed: the keyboard focus is in " << Describe(display, focus)
                          << ", not in " << Describe(display, window);
            return false;
        }
        if (!Press(display, window, keys[i])) return false;
    }
    return true;
}

bool ChooseFromMenuOn(Display* display, Window window, const Key& opener,
                      const std::vector<Key>& keys) {
    if (!PressKeysOn(display, window, {opener})) return false;
    if (!WaitUntil(MenuOpen, kKeyboardLimit)) {
        ADD_FAILURE() << Describe(opener) << " opened no menu";
        return false;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!MenuOpen()) {
            ADD_FAILURE() << Describe(keys[i]) << " (menu key " << i + 1 << " of " << keys.size()
                          << ") not pressed: no menu holds the keyboard";
            return false;
        }
        if (!Press(display, window, keys[i])) return false;
    }
    return true;
}

// The top-level window titled `title` once it shows; 0, with a failure, when none does.
unsigned long Titled(const std::string& title) {
    unsigned long window = 0;
    if (!WaitUntil([&] { return (window = ViewableWindow(title)) != 0; }, kKeyboardLimit))
        ADD_FAILURE() << "no key pressed: no window titled \"" << title << "\" shows";
    return window;
}

// Runs `typing` on a connection of its own, with windows that vanish under it tolerated.
template <typename Typing>
bool Type(Typing&& typing) {
    const auto display = Connect();
    if (!display) {
        ADD_FAILURE() << "no key pressed: the display does not answer";
        return false;
    }
    bool done = false;
    Tolerating(display.get(), [&] { done = typing(display.get()); });
    return done;
}

}  // namespace

bool PressKeys(unsigned long window, const std::vector<Key>& keys) {
    return Type([&](Display* display) { return PressKeysOn(display, window, keys); });
}

bool ChooseFromMenu(unsigned long window, const Key& opener, const std::vector<Key>& keys) {
    return Type([&](Display* display) { return ChooseFromMenuOn(display, window, opener, keys); });
}

bool PressKeys(const std::string& title, const std::vector<Key>& keys) {
    const unsigned long window = Titled(title);
    return window != 0 && PressKeys(window, keys);
}

bool ChooseFromMenu(const std::string& title, const Key& opener, const std::vector<Key>& keys) {
    const unsigned long window = Titled(title);
    return window != 0 && ChooseFromMenu(window, opener, keys);
}

}  // namespace testsupport
