/*
 * Reads the user's idle time through Xlib functions looked up with dlsym instead of linked. Open
 * checks for a display name, loads the function table, connects and asks for the extension, and
 * the first step to fail ends it with a null pointer. Each object then owns one connection, which
 * IdleTime queries and the destructor closes, while the function table is shared by all objects.
 */
#include "platform/linux/xscreensaveridlesource.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <dlfcn.h>

#include <cstdlib>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

// libX11 and libXss are opened at run time, when an idle detector first looks for its source with
// a display to ask: a process that never does (the headless engine, a session without X) maps
// neither of them nor their dependencies.
struct XScreenSaverIdleSource::Api {
    // decltype takes just the function's type from the X headers, so these members create no
    // link-time need for either library.
    decltype(&XOpenDisplay) openDisplay;
    decltype(&XCloseDisplay) closeDisplay;
    decltype(&XDefaultRootWindow) defaultRootWindow;
    decltype(&XFree) free;
    decltype(&XScreenSaverQueryExtension) queryExtension;
    decltype(&XScreenSaverAllocInfo) allocInfo;
    decltype(&XScreenSaverQueryInfo) queryInfo;
};

namespace {

orlisk::LogChannel g_xScreenSaverIdleChannel(L"engine");

// Both libraries stay loaded for the life of the process once opened: Xlib keeps process-wide
// state (its locks, the extension tables) that unloading would leave dangling.
const XScreenSaverIdleSource::Api* LoadApi() {
    // Initialised once, even with several threads calling. A failure is kept too, so later calls
    // return null without trying the libraries again.
    static const std::optional<XScreenSaverIdleSource::Api> api =
        []() -> std::optional<XScreenSaverIdleSource::Api> {
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        // libXss is tried only after libX11 has opened, so a null xss stands for either failure
        // and dlerror() describes the one that happened.
        void* xss = x11 ? dlopen("libXss.so.1", RTLD_LAZY | RTLD_LOCAL) : nullptr;
        if (!xss) {
            ORLISK_LOG(g_xScreenSaverIdleChannel, orlisk::sev::info)
                << L"XScreenSaverIdleSource, idle time unavailable from X: " << dlerror();
            // Closed only after the message is logged, since another dl call may replace the text
            // dlerror() returns.
            if (x11) dlclose(x11);
            return std::nullopt;
        }
        // The members are filled by position, so this list must keep the order in which Api
        // declares them.
        XScreenSaverIdleSource::Api loaded{
            reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(x11, "XOpenDisplay")),
            reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(x11, "XCloseDisplay")),
            reinterpret_cast<decltype(&XDefaultRootWindow)>(dlsym(x11, "XDefaultRootWindow")),
            reinterpret_cast<decltype(&XFree)>(dlsym(x11, "XFree")),
            reinterpret_cast<decltype(&XScreenSaverQueryExtension)>(
                dlsym(xss, "XScreenSaverQueryExtension")),
            reinterpret_cast<decltype(&XScreenSaverAllocInfo)>(dlsym(xss, "XScreenSaverAllocInfo")),
            reinterpret_cast<decltype(&XScreenSaverQueryInfo)>(dlsym(xss, "XScreenSaverQueryInfo")),
        };
        if (!loaded.openDisplay || !loaded.closeDisplay || !loaded.defaultRootWindow ||
            !loaded.free || !loaded.queryExtension || !loaded.allocInfo || !loaded.queryInfo) {
            ORLISK_LOG(g_xScreenSaverIdleChannel, orlisk::sev::warning)
                << L"XScreenSaverIdleSource, idle time unavailable from X: libX11 or libXss "
                   L"lacks a function it should export";
            return std::nullopt;
        }
        return loaded;
    }();
    // Points into the static above, which is why objects can keep a plain reference to the table.
    return api ? &*api : nullptr;
}

}  // namespace

std::unique_ptr<XScreenSaverIdleSource> XScreenSaverIdleSource::Open() {
    const char* name = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset. Testing it before LoadApi keeps the libraries out of a
    // process without X.
    if (!name || !*name) {
        ORLISK_LOG(g_xScreenSaverIdleChannel, orlisk::sev::info)
            << L"XScreenSaverIdleSource, idle time unavailable from X: no display";
        return nullptr;
    }
    const Api* api = LoadApi();
    if (!api) return nullptr;
    // A null name makes Xlib use DISPLAY itself.
    Display* display = api->openDisplay(nullptr);
    if (!display) {
        ORLISK_LOG(g_xScreenSaverIdleChannel, orlisk::sev::info)
            << L"XScreenSaverIdleSource, idle time unavailable from X: cannot open the display";
        return nullptr;
    }
    int eventBase = 0;
    int errorBase = 0;
    if (!api->queryExtension(display, &eventBase, &errorBase)) {
        ORLISK_LOG(g_xScreenSaverIdleChannel, orlisk::sev::info)
            << L"XScreenSaverIdleSource, idle time unavailable "
               L"from X: the display lacks the screen saver "
               L"extension";
        // No object owns the connection yet, so it has to be closed here.
        api->closeDisplay(display);
        return nullptr;
    }
    return std::unique_ptr<XScreenSaverIdleSource>(new XScreenSaverIdleSource(*api, display));
}

XScreenSaverIdleSource::~XScreenSaverIdleSource() { api_.closeDisplay(display_); }

std::optional<std::chrono::milliseconds> XScreenSaverIdleSource::IdleTime() {
    XScreenSaverInfo* info = api_.allocInfo();
    if (!info) return std::nullopt;
    std::optional<std::chrono::milliseconds> idle;
    // The query returns zero when it fails, which leaves idle without a value, distinct from an
    // idle time of 0 ms.
    if (api_.queryInfo(display_, api_.defaultRootWindow(display_), info)) {
        idle = std::chrono::milliseconds(info->idle);
    }
    // Reached whether or not the query succeeded. The structure was allocated by Xlib and has to
    // go back through XFree.
    api_.free(info);
    return idle;
}
