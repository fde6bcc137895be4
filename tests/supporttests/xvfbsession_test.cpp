#include "support/xvfbsession.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <utility>

#include "support/dbussession.h"
#include "support/runcommand.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"

namespace testsupport {
namespace {

std::filesystem::path DisplaySocket(const std::string& display) {
    return "/tmp/.X11-unix/X" + display.substr(1);
}

// Which socket file serves the display (inode and creation time), {0, 0} when none does. Another
// test's server may take the display number as soon as ours frees it, so "the socket is gone"
// means "this socket file is gone".
std::pair<ino_t, std::int64_t> SocketIdentity(const std::string& display) {
    struct stat info {};
    if (stat(DisplaySocket(display).c_str(), &info) != 0) return {0, 0};
    return {info.st_ino, std::int64_t{info.st_ctim.tv_sec} * 1'000'000'000 + info.st_ctim.tv_nsec};
}

TEST(XvfbSessionTest, ServesAManagedDisplayAndEndsWithTheObject) {
    ScopedEnv outer;
    outer.Set("DISPLAY", ":9999");
    DbusSession bus;
    TempDir shots;
    std::string display;
    pid_t server = 0, windowManager = 0;
    std::pair<ino_t, std::int64_t> socket;
    {
        XvfbSession x;
        display = x.Display();
        socket = SocketIdentity(display);
        ASSERT_NE(socket.first, 0u);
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
    EXPECT_NE(SocketIdentity(display), socket) << "Xvfb did not shut down cleanly";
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
