#include "support/xvfbsession.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "support/dbussession.h"
#include "support/runcommand.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"

namespace testsupport {
namespace {

std::filesystem::path DisplaySocket(const std::string& display) {
    return "/tmp/.X11-unix/X" + display.substr(1);
}

TEST(XvfbSessionTest, ServesAManagedDisplayAndEndsWithTheObject) {
    ScopedEnv outer;
    outer.Set("DISPLAY", ":9999");
    DbusSession bus;
    TempDir shots;
    std::string display;
    pid_t server = 0, windowManager = 0;
    {
        XvfbSession x;
        display = x.Display();
        server = x.Server().Pid();
        ASSERT_NE(x.WindowManager(), nullptr);
        windowManager = x.WindowManager()->Pid();
        EXPECT_EQ(std::string(getenv("DISPLAY")), display);
        EXPECT_STREQ(getenv("GDK_BACKEND"), "x11");

        const auto info = RunCommand({"xdpyinfo"});
        ASSERT_TRUE(info.Succeeded()) << info.errors;
        EXPECT_NE(info.output.find("1280x800 pixels"), std::string::npos) << info.output;
        const auto wm = RunCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
        EXPECT_NE(wm.output.find("window id"), std::string::npos) << wm.output;

        ASSERT_TRUE(x.Screenshot(shots.Path() / "root.png"));
        EXPECT_GT(std::filesystem::file_size(shots.Path() / "root.png"), 0u);
    }
    EXPECT_FALSE(ChildProcess::GroupHasLiveMembers(server));
    EXPECT_FALSE(ChildProcess::GroupHasLiveMembers(windowManager));
    EXPECT_FALSE(std::filesystem::exists(DisplaySocket(display))) << "Xvfb did not shut down cleanly";
    EXPECT_STREQ(getenv("DISPLAY"), ":9999");
}

TEST(XvfbSessionTest, RunsWithoutAWindowManagerWhenAskedTo) {
    XvfbSession x({.windowManager = false});
    EXPECT_EQ(x.WindowManager(), nullptr);
    EXPECT_TRUE(RunCommand({"xdpyinfo"}).Succeeded());
    const auto wm = RunCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
    EXPECT_EQ(wm.output.find("window id"), std::string::npos) << wm.output;
}

}  // namespace
}  // namespace testsupport
