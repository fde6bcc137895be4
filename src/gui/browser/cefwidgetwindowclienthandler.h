#pragma once

#include <string>

#include <wx/weakref.h>

#include "browser/cefclienthandler.h"
#include "platform/threadswitcher.h"

namespace gui {

class CefWidgetWindow;

// The widget window's handler: what the browser reports is posted to the window on the GUI
// loop, never run inside WebKit's own signal emission, and dropped once the window is gone.
// Downloads are announced through the notification centre as "COLLAB_DOWNLOAD_STARTED" (the
// file name) and "COLLAB_DOWNLOAD_COMPLETE" (the saved file's full path).
class CefWidgetWindowClientHandler : public CefClientHandler {
public:
    explicit CefWidgetWindowClientHandler(CefWidgetWindow* window);

    void OnAfterCreated(wxWebView* browser, CefAppImpl& app) override;
    void OnLoadStart(wxWebView* browser) override;
    void OnLoadEnd(wxWebView* browser, int status, const std::wstring& statusText,
                   bool referred) override;
    void OnLoadFinished(wxWebView* browser) override;
    bool OnLoadError(wxWebView* browser, int code, const std::wstring& text,
                     const std::wstring& url) override;
    void OnTitleChange(wxWebView* browser, const std::wstring& title) override;
    void OnBeforeDownload(wxWebView* browser, const std::wstring& fileName) override;
    void OnDownloadComplete(wxWebView* browser, const std::filesystem::path& path) override;
    bool OnScriptCallback(wxWebView* browser, const std::wstring& request) override;
    bool GetAuthCredentials(wxWebView* browser, bool proxy, const std::wstring& url,
                            WebKitAuthenticationRequest* request) override;

private:
    // Runs `call` on the window later, if the window still lives then.
    template <typename Call>
    void PostToWindow(Call call);

    wxWeakRef<CefWidgetWindow> window_;
    CefAppImpl* app_ = nullptr;
    ThreadSwitcher switcher_;
};

}  // namespace gui
