#pragma once

#include <memory>

#include <wx/frame.h>

namespace mdl {
class AsyncExec;
}

// The window that shows the product's logotypes while the program starts: no caption, no task
// bar entry, above the other windows, centred; it shows itself at once and closes and destroys
// itself when its time is up (nobody else closes or deletes it). Made by the application's start
// unless the program starts in the background or without splash; GUI thread.
class SplashScreen final : public wxFrame {
public:
    static constexpr const char* kName = "SplashScreen";

    explicit SplashScreen(int displayTimeMs);
    ~SplashScreen() override;

private:
    void CreateControls();

    std::shared_ptr<mdl::AsyncExec> closeTimer_;
};
