#pragma once

#include <functional>
#include <memory>

#include <wx/frame.h>

class wxActivateEvent;
class wxBoxSizer;
class wxKeyEvent;
class wxMouseCaptureLostEvent;
class wxMouseEvent;

namespace mdl {
class AsyncExec;
class Contact;
struct ContactInfo;
}  // namespace mdl

namespace gui {

// A small tool window (thin border, no caption) with a contact's name in bold and its detail
// rows, placed just below the window that opens it. It closes itself when a mouse button is
// released over it, on Escape, when it loses activation or the mouse capture, and after 7 s at
// the latest, and then tells its opener once through the close callback. It destroys itself;
// the opener only forgets it in the callback. GUI thread only; needs the thread's event loop.
class UserInfoPopup : public wxFrame {
public:
    static constexpr int kCloseAfterMs = 7000;

    // `contact` must outlive the pop-up; `onClose` must not be empty (std::invalid_argument).
    UserInfoPopup(wxWindow* parent, wxWindowID id, mdl::Contact* contact,
                  std::function<void()> onClose, const wxPoint& position = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize);
    ~UserInfoPopup() override;

    // Closing: releases the mouse capture, runs the close callback (once, however many close
    // triggers arrive before the toolkit destroys the window), then destroys the window at the
    // next idle time.
    bool Destroy() override;

private:
    void BuildContents();
    // A release of any button over the pop-up or one of its children closes it.
    void CloseOnButtonRelease(wxWindow* window);
    void OnActivate(wxActivateEvent& event);
    void OnMouseCaptureLost(wxMouseCaptureLostEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnChar(wxKeyEvent& event);

    mdl::Contact* contact_;
    wxBoxSizer* mainSizer_ = nullptr;
    wxBoxSizer* detailsSizer_ = nullptr;
    mdl::ContactInfo* record_ = nullptr;
    std::shared_ptr<wxEvtHandler> details_;
    std::function<void()> onClose_;
    std::unique_ptr<mdl::AsyncExec> closeTimer_;
    bool closing_ = false;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
