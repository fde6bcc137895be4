#include <gtest/gtest.h>

#include "platform/linux/powermonitor.h"
#include "support/mappedobjects.h"
#include "support/scopedenv.h"
#include "support/virtualeventloop.h"

namespace {

constexpr const char* kModule = "libdialcraft-bus.so";
constexpr const char* kBusLibraries[] = {kModule, "libsdbus-c++", "libsystemd"};

// An engine starting without a system bus: its power monitor maps none of the bus's libraries
// until it turns to logind, and then only says that it cannot watch it.
TEST(BusModuleTest, ThePowerMonitorOpensTheModuleAfterTheStartAndGoesOnWithoutABus) {
    for (const char* library : kBusLibraries)
        EXPECT_FALSE(testsupport::IsMapped(library)) << library << " mapped before main";
    testsupport::ScopedEnv env;
    env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/socket");
    testsupport::VirtualEventLoop loop;
    PowerMonitor monitor;
    for (const char* library : kBusLibraries)
        EXPECT_FALSE(testsupport::IsMapped(library)) << library << " mapped at the start";
    loop.AdvanceBy(PowerMonitor::kLogindWatchDelay);
    EXPECT_TRUE(testsupport::IsMapped(kModule));
    EXPECT_FALSE(monitor.IsWatchingLogind());
}

}  // namespace
