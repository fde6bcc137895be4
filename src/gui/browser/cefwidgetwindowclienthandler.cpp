#include "browser/cefwidgetwindowclienthandler.h"

#include <webkit2/webkit2.h>
#include <wx/webview.h>

#include "browser/cefappimpl.h"
#include "browser/cefwidgetwindow.h"
#include "engine/core/notificationbase.h"
#include "engine/core/notificationcentre.h"
#include "orliskutils/logstatement.h"

namespace gui {

namespace {

orlisk::LogChannel g_widgetChannel(L"gui");

void Publish(const wchar_t* name, const std::wstring& value) {
    mdl::NotificationCentre::Instance()->Post(
        std::make_shared<mdl::NotificationBase>(name, std::any(value)));
}

}  // namespace

CefWidgetWindowClientHandler::CefWidgetWindowClientHandler(CefWidgetWindow* window)
    : window_(window) {}

template <typename Call>
void CefWidgetWindowClientHandler::PostToWindow(Call call) {
    wxWeakRef<CefWidgetWindow> window = window_;
    switcher_.Post([window, call]() mutable {
        if (window && !window->IsBeingDeleted()) call(*window.get());
    });
}

void CefWidgetWindowClientHandler::OnAfterCreated(wxWebView* browser, CefAppImpl& app) {
    if (GetAttachedBrowser() != nullptr) return;
    app_ = &app;
    CefClientHandler::OnAfterCreated(browser, app);
    PostToWindow([browser](CefWidgetWindow& window) { window.OnBrowserCreated(browser); });
}

void CefWidgetWindowClientHandler::OnLoadStart(wxWebView* browser) {
    PostToWindow([browser](CefWidgetWindow& window) { window.OnLoadStarted(browser); });
}

void CefWidgetWindowClientHandler::OnLoadEnd(wxWebView* browser, int status,
                                             const std::wstring& statusText, bool referred) {
    // A failure the page's own navigation ran into has no status text of its own.
    if (referred) {
        PostToWindow(
            [browser, status](CefWidgetWindow& window) { window.OnLoadEnd(browser, status); });
    } else if (status >= 400) {
        PostToWindow([browser, status, statusText](CefWidgetWindow& window) {
            window.OnResourceResponse(browser, status, statusText);
        });
    }
}

void CefWidgetWindowClientHandler::OnLoadFinished(wxWebView* browser) {
    PostToWindow([browser](CefWidgetWindow& window) { window.OnLoadFinished(browser); });
}

bool CefWidgetWindowClientHandler::OnLoadError(wxWebView* browser, int code,
                                               const std::wstring& text, const std::wstring&) {
    PostToWindow([browser, code, text](CefWidgetWindow& window) {
        window.OnLoadError(browser, code, text);
    });
    // The window's owner shows what it likes; WebKit's own error page stays away.
    return true;
}

void CefWidgetWindowClientHandler::OnTitleChange(wxWebView* browser, const std::wstring& title) {
    PostToWindow(
        [browser, title](CefWidgetWindow& window) { window.OnTitleChange(browser, title); });
}

void CefWidgetWindowClientHandler::OnBeforeDownload(wxWebView*, const std::wstring& fileName) {
    switcher_.Post([fileName] { Publish(L"COLLAB_DOWNLOAD_STARTED", fileName); });
}

void CefWidgetWindowClientHandler::OnDownloadComplete(wxWebView*,
                                                      const std::filesystem::path& path) {
    const std::wstring file = path.wstring();
    switcher_.Post([file] { Publish(L"COLLAB_DOWNLOAD_COMPLETE", file); });
}

bool CefWidgetWindowClientHandler::OnScriptCallback(wxWebView* browser,
                                                    const std::wstring& request) {
    if (browser == GetAttachedBrowser()) {
        PostToWindow([request](CefWidgetWindow& window) { window.OnScriptCallback(request); });
    }
    return true;
}

bool CefWidgetWindowClientHandler::GetAuthCredentials(wxWebView*, bool proxy,
                                                      const std::wstring& url,
                                                      WebKitAuthenticationRequest* request) {
    // The window's credentials are the user's own: only the server's https pages get them.
    const auto& isServerOrigin = app_ != nullptr ? app_->GetBridgeSettings().isServerOrigin
                                                 : std::function<bool(const std::wstring&)>();
    if (proxy || !isServerOrigin || !isServerOrigin(url)) {
        ORLISK_LOG(g_widgetChannel, orlisk::sev::info)
            << L"CefWidgetWindow: refused credentials to " << (proxy ? L"a proxy" : url);
        return false;
    }
    g_object_ref(request);
    wxWeakRef<CefWidgetWindow> window = window_;
    switcher_.Post([window, request] {
        if (window && !window->IsBeingDeleted()) {
            window->OnAuthCredentials(request);
        } else {
            webkit_authentication_request_cancel(request);
        }
        g_object_unref(request);
    });
    return true;
}

}  // namespace gui
