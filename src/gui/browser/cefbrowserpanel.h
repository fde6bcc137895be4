#pragma once

#include <memory>
#include <string>

#include <wx/panel.h>

class wxWebView;

namespace gui {

class CefAppImpl;
class CefClientHandler;

// The panel a browser lives in: it keeps the browser sized to itself and remembers the last
// address asked for until the browser exists. GUI thread.
class CefBrowserPanel : public wxPanel {
public:
    // `handler` hears of every address the panel loads; it outlives the panel's browser.
    CefBrowserPanel(wxWindow* parent, std::shared_ptr<CefAppImpl> app, CefClientHandler& handler);
    ~CefBrowserPanel() override;

    // Loads at once when the browser exists; otherwise remembered for SetBrowser. An empty
    // address changes nothing once the browser exists.
    void LoadUrl(const std::wstring& url);
    // The browser is ready: it fills the panel and loads the address asked for meanwhile.
    void SetBrowser(wxWebView* browser);
    // Null before SetBrowser and after DestroyBrowser.
    wxWebView* GetBrowser() const { return browser_; }
    // The view being made for this panel (its browser once SetBrowser runs).
    wxWebView* GetView() const { return view_; }
    void SetView(wxWebView* view) { view_ = view; }
    void DestroyBrowser();

private:
    std::shared_ptr<CefAppImpl> app_;
    CefClientHandler& handler_;
    wxWebView* view_ = nullptr;
    wxWebView* browser_ = nullptr;
    std::wstring pendingUrl_;
};

}  // namespace gui
