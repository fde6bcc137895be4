/*
 * Holds one web view inside a panel and passes addresses to it: an address given before the view
 * exists waits in pendingUrl_, and SetBrowser hands it back to LoadUrl. The panel is registered
 * with the application object from its constructor to its destructor.
 */
#include "browser/cefbrowserpanel.h"

#include <wx/sizer.h>
#include <wx/webview.h>

#include "browser/cefappimpl.h"
#include "browser/cefclienthandler.h"

namespace gui {

CefBrowserPanel::CefBrowserPanel(wxWindow* parent, std::shared_ptr<CefAppImpl> app,
                                 CefClientHandler& handler)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN,
              "CefBrowserPanel"),
      app_(std::move(app)),
      handler_(handler) {
    // A sizer keeps the browser the panel's size.
    SetSizer(new wxBoxSizer(wxVERTICAL));
    if (app_) app_->AddPanel(this);
}

CefBrowserPanel::~CefBrowserPanel() {
    if (app_) app_->RemovePanel(this);
    pendingUrl_.clear();
}

void CefBrowserPanel::LoadUrl(const std::wstring& url) {
    if (browser_ == nullptr) {
        pendingUrl_ = url;
        return;
    }
    if (url.empty()) return;
    pendingUrl_ = url;
    // Announced before the load starts, because the handler's MayNavigate looks for it when WebKit
    // decides the navigation.
    handler_.ExpectLoad(url);
    browser_->LoadURL(url);
}

void CefBrowserPanel::SetBrowser(wxWebView* browser) {
    browser_ = browser;
    if (browser_ == nullptr) return;
    if (GetSizer()->GetItem(browser_) == nullptr) GetSizer()->Add(browser_, 1, wxEXPAND);
    Layout();
    LoadUrl(pendingUrl_);
}

void CefBrowserPanel::DestroyBrowser() {
    wxWebView* view = view_;
    // Both pointers are cleared before the view goes, so GetView and GetBrowser already answer
    // null while it is destroyed.
    view_ = nullptr;
    browser_ = nullptr;
    if (view == nullptr) return;
    GetSizer()->Detach(view);
    view->Destroy();
}

}  // namespace gui
