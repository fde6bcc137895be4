#include "support/dbussession.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/runcommand.h"
#include "support/scopedenv.h"

namespace testsupport {
namespace {

TEST(DbusSessionTest, ServesThePrivateBusAndEndsWithTheObject) {
    ScopedEnv outer;
    outer.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/outer-bus");
    pid_t pid = 0;
    {
        DbusSession bus;
        pid = bus.Process().Pid();
        EXPECT_EQ(std::string(getenv("DBUS_SESSION_BUS_ADDRESS")), bus.Address());
        const auto names =
            RunCommand({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                        "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"});
        ASSERT_TRUE(names.Succeeded()) << names.errors;
        EXPECT_NE(names.output.find("\"org.freedesktop.DBus\""), std::string::npos) << names.output;
    }
    EXPECT_FALSE(ChildProcess::GroupHasLiveMembers(pid));
    EXPECT_STREQ(getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/nonexistent/outer-bus");
}

TEST(DbusSessionTest, TwoBusesAreIndependent) {
    DbusSession first;
    DbusSession second;
    EXPECT_NE(first.Address(), second.Address());
    EXPECT_EQ(std::string(getenv("DBUS_SESSION_BUS_ADDRESS")), second.Address());
}

}  // namespace
}  // namespace testsupport
