#include "browser/cefwidgetwindow.h"

#include <webkit2/webkit2.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include "browser/cefappimpl.h"
#include "browser/cefbrowserpanel.h"
#include "browser/cefwidgetwindowclienthandler.h"
#include "browser/pagesignincache.h"
#include "orliskutils/textconversion.h"

namespace gui {

wxBEGIN_EVENT_TABLE(CefWidgetWindow, WidgetWindow)
    EVT_CLOSE(CefWidgetWindow::OnClose)
wxEND_EVENT_TABLE();

CefWidgetWindow::CefWidgetWindow(wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& position, const wxSize& size, long style,
                                 const wxString& name)
    : WidgetWindow(parent, id, title, position, size, style, name),
      handler_(std::make_unique<CefWidgetWindowClientHandler>(this)),
      app_(InitializeCef()) {
    panel_ = app_->CreateBrowserPanel(this, *handler_, L"about:blank");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel_, 1, wxEXPAND);
    SetSizer(sizer);
    Layout();
}

CefWidgetWindow::~CefWidgetWindow() {
    userName_.clear();
    password_.clear();
    RemovePanel();
}

CefClientHandler& CefWidgetWindow::GetClientHandler() { return *handler_; }

void CefWidgetWindow::LoadUrl(const std::wstring& url) {
    if (panel_ != nullptr) panel_->LoadUrl(url);
}

void CefWidgetWindow::SetCredentials(const std::wstring& userName, const std::wstring& password) {
    userName_ = userName;
    password_ = password;
}

void CefWidgetWindow::SetEnabled(bool active) {
    ExecuteScript(
        std::wstring(L"document.getElementById('orlisk:enable').setAttribute('content',") +
        (active ? L"true" : L"false") + L");");
}

void CefWidgetWindow::ExecuteScript(const std::wstring& script) {
    if (panel_ == nullptr || panel_->GetBrowser() == nullptr) return;
    // Straight to WebKit and without a result: wx's script calls hand WebKit the view's own
    // address for the result, which then lands in a deleted view when the window closes first.
    auto* native = static_cast<WebKitWebView*>(panel_->GetBrowser()->GetNativeBackend());
    webkit_web_view_evaluate_javascript(native, orlisk::ToNarrowString(script).c_str(), -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void CefWidgetWindow::OnBrowserCreated(wxWebView* browser) {
    if (panel_ != nullptr) panel_->SetBrowser(browser);
}

bool CefWidgetWindow::IsPanelBrowser(wxWebView* browser) const {
    return panel_ != nullptr && browser != nullptr && panel_->GetBrowser() == browser;
}

void CefWidgetWindow::OnTitleChange(wxWebView* browser, const std::wstring& title) {
    if (IsPanelBrowser(browser)) titleChanged_(title);
}

void CefWidgetWindow::OnScriptCallback(const std::wstring& request) {
    if (panel_ != nullptr) pageRequest_(request);
}

void CefWidgetWindow::OnLoadStarted(wxWebView* browser) {
    if (IsPanelBrowser(browser)) loadStarted_();
}

void CefWidgetWindow::OnLoadFinished(wxWebView* browser) {
    if (IsPanelBrowser(browser)) loadFinished_();
}

void CefWidgetWindow::OnLoadEnd(wxWebView* browser, int status) {
    if (IsPanelBrowser(browser) && status > 399) loadFailed_(status, std::wstring());
}

void CefWidgetWindow::OnLoadError(wxWebView* browser, int code, const std::wstring& text) {
    if (IsPanelBrowser(browser) && code != CefClientHandler::kAborted) loadFailed_(code, text);
}

void CefWidgetWindow::OnResourceResponse(wxWebView* browser, int status,
                                         const std::wstring& statusText) {
    if (IsPanelBrowser(browser) && status >= 400) loadFailed_(status, statusText);
}

void CefWidgetWindow::OnAuthCredentials(void* request) {
    auto* authentication = static_cast<WebKitAuthenticationRequest*>(request);
    WebKitCredential* credential = webkit_credential_new(orlisk::ToNarrowString(userName_).c_str(),
                                                         orlisk::ToNarrowString(password_).c_str(),
                                                         WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
    webkit_authentication_request_authenticate(authentication, credential);
    webkit_credential_free(credential);
    PageSignInCache::NoteAnswered();
}

void CefWidgetWindow::OnClose(wxCloseEvent& event) {
    RemovePanel();
    event.Skip();
}

void CefWidgetWindow::RemovePanel() {
    if (panel_ == nullptr) return;
    CefBrowserPanel* panel = panel_;
    panel_ = nullptr;
    if (GetSizer() != nullptr) GetSizer()->Detach(panel);
    panel->DestroyBrowser();
    panel->Destroy();
}

WidgetWindow* CreateWidgetWindow(wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& position, const wxSize& size, long style,
                                 const wxString& name) {
    return new CefWidgetWindow(parent, id, title, position, size, style, name);
}

}  // namespace gui
