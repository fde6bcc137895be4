#pragma once

#include <string>

#include <wx/frame.h>
#include <boost/signals2/signal.hpp>

namespace gui {

// The top-level window the embedded web pages are shown in. It holds no browser itself: the
// embedded web widgets derive from it and put theirs inside. It supplies the frame, its "File"
// menu with "Close", the signal that tells the owner the window goes away, and the calls that
// pages ask for. GUI thread only.
class BrowserFrame : public wxFrame {
public:
    using ClosedSignal = boost::signals2::signal<void(BrowserFrame*)>;

    BrowserFrame(wxWindow* parent, wxWindowID id, const wxString& title,
                 const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                 long style = wxDEFAULT_FRAME_STYLE, const wxString& name = wxFrameNameStr);
    ~BrowserFrame() override;

    void CreateMenuBar();
    // Fires once per close, before the frame is destroyed: the slot may still use it. A frame
    // destroyed without a close (with its parent) fires it from its destructor.
    boost::signals2::connection ConnectClosed(const ClosedSignal::slot_type& slot);
    // Places a call to a page's "sip:" or "sips:" address. Any other text places nothing;
    // false then, and when no call could start.
    bool CallUri(const std::wstring& uri);

private:
    void OnClose(wxCloseEvent& event);
    void OnCloseCommand(wxCommandEvent& event);
    void CloseOnce();

    ClosedSignal closed_;
    bool closing_ = false;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
