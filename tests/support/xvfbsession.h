#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "support/childprocess.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"

namespace testsupport {

// A private X display for GUI tests: Xvfb on a display number it picks itself (so parallel tests
// never collide), optionally with openbox managing windows. While the object lives, DISPLAY
// points at it and GTK is kept on X11 without its accessibility bridge. GTK programs also want a
// session bus: create a DbusSession first. Create and destroy it on the test's main thread.
class XvfbSession {
public:
    struct Options {
        bool windowManager = true;
        std::string screen = "1280x800x24";
        // Four servers started at once on two loaded cores each took 14 s to take a display.
        std::chrono::milliseconds startTimeout{45000};
    };

    XvfbSession();
    explicit XvfbSession(const Options& options);
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // ":<n>", the value of DISPLAY.
    const std::string& Display() const { return display_; }

    // Writes a PNG of the whole screen to `path` (ImageMagick's import); false when that fails.
    bool Screenshot(const std::filesystem::path& path) const;

    ChildProcess& Server() { return *server_; }
    ChildProcess* WindowManager() { return windowManager_.get(); }

private:
    void StartServer(const Options& options);
    void StartWindowManager(const Options& options);

    TempDir dir_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> windowManager_;
    std::string display_;
    ScopedEnv env_;
};

}  // namespace testsupport
