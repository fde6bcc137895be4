#pragma once

#include <string>

#include "browser/widgetwindow.h"
#include "views/browserframe.h"

class wxCommandEvent;
class wxFocusEvent;
class wxSizeEvent;

namespace gui {

// A browser frame with its page: one widget window filling the frame, whose page may ask the
// frame, through the widget window's bridge, for a call ("CallUri") or to close
// ("CloseWindow"). Pages get no answer. GUI thread.
class BrowserFrameImpl : public BrowserFrame {
public:
    BrowserFrameImpl(wxWindow* parent, wxWindowID id, const wxString& title,
                     const wxPoint& position, const wxSize& size, long style, const wxString& name);

    void LoadUrl(const std::wstring& url);
    void SetCredentials(const std::wstring& userName, const std::wstring& password);
    // A page's request as JSON text; requests that are no JSON, lack their keys or name no known
    // action do nothing.
    void OnScriptCallback(const std::wstring& request);
    WidgetWindow* GetWidgetWindow() const { return window_; }

private:
    void OnSize(wxSizeEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnEditCommand(wxCommandEvent& event);

    WidgetWindow* window_ = nullptr;
    WidgetWindow::Connection pageRequest_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
