#pragma once

#include <memory>

#include <wx/statbmp.h>

namespace mdl {
class AsyncExec;
}

namespace gui {

// The busy animation of the presence dialogs: frames "throbber_1.png" to "throbber_12.png",
// one every 41 ms while started. GUI thread only.
class Throbber : public wxStaticBitmap {
public:
    explicit Throbber(wxWindow* parent);
    ~Throbber() override;

    void Start();
    void Stop();
    bool IsRunning() const { return timer_ != nullptr; }

private:
    void ShowFrame(int frame);

    std::unique_ptr<mdl::AsyncExec> timer_;
};

}  // namespace gui
