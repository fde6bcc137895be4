#pragma once

#include <functional>
#include <memory>

#include <wx/frame.h>

namespace mdl {
class AsyncExec;
}

class wxBitmapButtonEx;

// A small borderless, semi-transparent notice: a line of text on a dark panel ("notification-
// background", "notification-foreground") with a close button at its right. Its creator places
// it and forgets it; it stays until the user closes it, then hides and destroys itself. Several
// may be open at once. GUI thread only; needs the thread's event loop (for the deferred
// transparency).
class NotificationWindow : public wxFrame {
public:
    static constexpr int kTransparency = 190;

    NotificationWindow(wxWindow* parent, wxWindowID id, const wxString& text,
                       const wxPoint& position);
    ~NotificationWindow() override;

    // Shows the notice with the toolkit's show effect (the main view slides it in downwards).
    void Popup(wxShowEffect effect);
    void OnClose(wxCommandEvent& event);

    // The alpha last given to the window (255 opaque).
    unsigned char GetAppliedTransparency() const { return appliedTransparency_; }
    wxBitmapButtonEx* GetCloseButton() const { return closeButton_; }

private:
    void ApplyTransparency(unsigned char alpha);
    // Moves the notice by `offsetY` pixels in steps (GTK shows windows without any effect), then
    // runs `done`.
    void Slide(int offsetY, std::function<void()> done);

    unsigned char transparency_ = kTransparency;
    wxShowEffect showEffect_ = wxSHOW_EFFECT_NONE;
    std::unique_ptr<mdl::AsyncExec> pendingTransparency_;
    std::unique_ptr<mdl::AsyncExec> slide_;
    unsigned char appliedTransparency_ = 255;
    wxBitmapButtonEx* closeButton_ = nullptr;
};
