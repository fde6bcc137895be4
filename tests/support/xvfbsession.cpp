#include "support/xvfbsession.h"

#include <unistd.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "support/runcommand.h"
#include "support/waituntil.h"

namespace testsupport {

namespace {

constexpr int kDisplayFd = 3;

}  // namespace

XvfbSession::XvfbSession() : XvfbSession(Options{}) {}

XvfbSession::XvfbSession(const Options& options) {
    StartServer(options);
    env_.Set("DISPLAY", display_);
    env_.Set("GDK_BACKEND", "x11");
    env_.Set("NO_AT_BRIDGE", "1");
    env_.Unset("WAYLAND_DISPLAY");
    if (options.windowManager) StartWindowManager(options);
}

void XvfbSession::StartServer(const Options& options) {
    server_ = std::make_unique<ChildProcess>(
        ChildProcess::Options{.argv = {"Xvfb", "-displayfd", std::to_string(kDisplayFd), "-screen",
                                       "0", options.screen, "-nolisten", "tcp"},
                              .workingDirectory = dir_.Path(),
                              .logFile = dir_.Path() / "xvfb.log",
                              .lineFd = kDisplayFd});
    // Xvfb writes the display number it chose once it accepts connections.
    const auto number = server_->ReadLine(options.startTimeout);
    if (!number || number->empty()) server_->Fail("no display number within the start-up time");
    display_ = ":" + *number;
}

void XvfbSession::StartWindowManager(const Options& options) {
    // openbox writes its cache and session files under HOME; keep them in our own folder.
    const auto home = dir_.Path() / "home";
    std::filesystem::create_directories(home);
    // On a loaded machine openbox now and then finds the fresh display refusing it and exits at
    // once; a second start then succeeds. One retry, so a real fault still fails the test.
    for (int attempt = 1;; ++attempt) {
        windowManager_ = std::make_unique<ChildProcess>(ChildProcess::Options{
            .argv = {"openbox"},
            .workingDirectory = dir_.Path(),
            .logFile = dir_.Path() / ("openbox-" + std::to_string(attempt) + ".log"),
            .environment = {{"HOME", home.string()},
                            {"XDG_CONFIG_HOME", (home / ".config").string()},
                            {"XDG_CACHE_HOME", (home / ".cache").string()},
                            {"XDG_DATA_HOME", (home / ".local/share").string()}}});
        bool exited = false;
        // A window manager announces itself through _NET_SUPPORTING_WM_CHECK on the root window.
        const bool managing = WaitUntil(
            [&] {
                if (!windowManager_->IsRunning()) {
                    exited = true;
                    return true;
                }
                const auto probe = RunCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
                return probe.Succeeded() && probe.output.find("window id") != std::string::npos;
            },
            options.startTimeout);
        if (exited && attempt < 2) continue;
        if (exited) windowManager_->Fail("exited during start-up");
        if (!managing)
            windowManager_->Fail("did not take over the display within the start-up time");
        return;
    }
}

// The picture is written beside its place and moved there whole: tests run side by side write
// the same artefact, and one reading it must never find it half written.
bool XvfbSession::Screenshot(const std::filesystem::path& path) const {
    std::filesystem::path partial = path;
    partial.replace_filename("." + path.stem().string() + "." + std::to_string(getpid()) +
                             path.extension().string());
    try {
        if (!RunCommand({"import", "-display", display_, "-window", "root", partial.string()})
                 .Succeeded()) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            return false;
        }
    } catch (const std::runtime_error&) {
        return false;  // ImageMagick is not installed
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    return !error;
}

}  // namespace testsupport
