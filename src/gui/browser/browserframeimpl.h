#pragma once

#include <string>

#include "views/browserframe.h"

class wxWebView;
class wxWebViewEvent;

namespace gui {

// A browser frame with its page: a web view filling the frame, and in every page the object
// `window.OrliskDialcraft`, through which the page learns the program's version, asks for a call
// ("CallUri") or asks the frame to close ("CloseWindow"). The bridge is one-way: pages get no
// answer. GUI thread.
class BrowserFrameImpl : public BrowserFrame {
public:
    // `versionText` is what the pages' getVersion returns.
    BrowserFrameImpl(wxWindow* parent, wxWindowID id, const wxString& title,
                     const wxPoint& position, const wxSize& size, long style, const wxString& name,
                     const std::wstring& versionText);

    void LoadUrl(const std::wstring& url);
    // A page's request as JSON text; requests that are no JSON, lack their keys or name no known
    // action do nothing.
    void OnScriptCallback(const std::wstring& request);
    wxWebView* GetWebView() const { return view_; }

    // The name of the script message handler the pages' object posts to.
    static constexpr const char* kHandlerName = "dialcraft";

private:
    void OnScriptMessage(wxWebViewEvent& event);

    wxWebView* view_ = nullptr;
};

}  // namespace gui
