#include <gtest/gtest.h>

#include "platform/idledetector.h"
#include "platform/linux/powermonitor.h"
#include "support/mappedobjects.h"
#include "support/scopedenv.h"
#include "support/virtualeventloop.h"

namespace {

constexpr const char* kModule = "libdialcraft-bus.so";
// What opening the module maps. A sanitized build links every library it is named (the compiler
// driver leaves out --as-needed), the test kit's bus library among them, so there only the module
// itself tells.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kBusLibraries[] = {kModule};
#else
constexpr const char* kBusLibraries[] = {kModule, "libsdbus-c++", "libsystemd"};
#endif

// A headless engine signing in makes an idle detector; without an X server and without a system
// bus it has no source, and opens no bus module for one.
TEST(BusModuleTest, AnIdleDetectorWithoutDisplayOrSystemBusMapsNoBusLibrary) {
    testsupport::ScopedEnv env;
    env.Unset("DISPLAY");
    env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/socket");
    testsupport::VirtualEventLoop loop;
    auto detector = CreateIdleDetector(1000, 0);
    for (const char* library : kBusLibraries)
        EXPECT_FALSE(testsupport::IsMapped(library)) << library;
}

struct Case {
    const char* name;
    // DBUS_SYSTEM_BUS_ADDRESS.
    const char* address;
    // Whether the module is opened when the power monitor turns to logind.
    bool opened;
};

// An engine's power monitor maps none of the bus's libraries at the start. When it turns to
// logind it opens the module only where a system bus may answer; where none does, it goes on
// without logind.
TEST(BusModuleTest, ThePowerMonitorOpensTheModuleOnlyAfterTheStartAndWhereABusMayAnswer) {
    for (const char* library : kBusLibraries)
        EXPECT_FALSE(testsupport::IsMapped(library)) << library << " mapped before main";
    // The module stays once opened: the case that opens it comes last.
    const Case cases[] = {
        {"no socket at the address", "unix:path=/nonexistent/socket", false},
        {"an address of another kind", "unix:abstract=/nonexistent/dialcraft-test", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedEnv env;
        env.Set("DBUS_SYSTEM_BUS_ADDRESS", c.address);
        testsupport::VirtualEventLoop loop;
        PowerMonitor monitor;
        for (const char* library : kBusLibraries)
            EXPECT_FALSE(testsupport::IsMapped(library)) << library << " mapped at the start";
        loop.AdvanceBy(PowerMonitor::kLogindWatchDelay);
        EXPECT_EQ(testsupport::IsMapped(kModule), c.opened);
        EXPECT_FALSE(monitor.IsWatchingLogind());
    }
}

}  // namespace
