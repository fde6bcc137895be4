#pragma once

#include <memory>
#include <string>

#include "browser/widgetwindow.h"

class wxCloseEvent;
class wxWebView;

namespace gui {

class CefAppImpl;
class CefBrowserPanel;
class CefClientHandler;
class CefWidgetWindowClientHandler;

// The widget window of the embedded browser: one browser in a panel, whose events become
// WidgetWindow's notifications on the GUI thread. HTTP authentication of server pages over
// https is answered with the stored credentials; every other host is refused them.
class CefWidgetWindow : public WidgetWindow {
public:
    CefWidgetWindow(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                    const wxSize& size, long style, const wxString& name);
    ~CefWidgetWindow() override;

    void LoadUrl(const std::wstring& url) override;
    void SetCredentials(const std::wstring& userName, const std::wstring& password) override;
    void SetEnabled(bool active) override;
    void ExecuteScript(const std::wstring& script) override;

    virtual void OnTitleChange(wxWebView* browser, const std::wstring& title);
    virtual void OnBrowserCreated(wxWebView* browser);

    void OnScriptCallback(const std::wstring& request);
    void OnLoadStarted(wxWebView* browser);
    void OnLoadFinished(wxWebView* browser);
    void OnLoadEnd(wxWebView* browser, int status);
    void OnLoadError(wxWebView* browser, int code, const std::wstring& text);
    void OnResourceResponse(wxWebView* browser, int status, const std::wstring& statusText);
    // Answers the stored credentials to `request` (a WebKitAuthenticationRequest, held by the
    // caller until then).
    void OnAuthCredentials(void* request);

    CefClientHandler& GetClientHandler();
    CefBrowserPanel* GetPanel() const { return panel_; }

private:
    void OnClose(wxCloseEvent& event);
    void RemovePanel();
    bool IsPanelBrowser(wxWebView* browser) const;

    std::unique_ptr<CefWidgetWindowClientHandler> handler_;
    std::shared_ptr<CefAppImpl> app_;
    CefBrowserPanel* panel_ = nullptr;
    std::wstring userName_;
    std::wstring password_;

    wxDECLARE_EVENT_TABLE();
};

// The only way the program makes widget windows; the parent owns the window.
WidgetWindow* CreateWidgetWindow(wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& position, const wxSize& size, long style,
                                 const wxString& name);

}  // namespace gui
