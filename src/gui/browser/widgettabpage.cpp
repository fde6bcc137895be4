#include "browser/widgettabpage.h"

#include <wx/webview.h>

#include "views/tabcontrol.h"

namespace gui {

WidgetTabPage::WidgetTabPage(TabControl* parent, const std::wstring& normalImage,
                             const std::wstring& selectedImage, const std::wstring& url,
                             const std::wstring& pageName)
    : TabPage(parent, L"", wxVERTICAL, pageName, normalImage, selectedImage, wxBITMAP_TYPE_PNG),
      view_(wxWebView::New(this, wxID_ANY, url, wxDefaultPosition, wxDefaultSize,
                           wxWebViewBackendWebKit, 0, "WidgetTabPage")) {
    mainSizer_->Add(view_, 1, wxEXPAND);
    view_->Bind(wxEVT_WEBVIEW_TITLE_CHANGED, &WidgetTabPage::OnWebTitleChanged, this);
}

WidgetTabPage::~WidgetTabPage() {
    view_->Unbind(wxEVT_WEBVIEW_TITLE_CHANGED, &WidgetTabPage::OnWebTitleChanged, this);
}

void WidgetTabPage::SetUrl(const std::wstring& url) { view_->LoadURL(url); }

void WidgetTabPage::OnWebTitleChanged(wxWebViewEvent& event) {
    OnTitleChanged(event.GetString().ToStdWstring());
}

void WidgetTabPage::OnTitleChanged(const std::wstring& title) {
    if (title.starts_with(L"https://") || title.starts_with(L"http://") || title == L"about:blank")
        return;
    auto* tabs = dynamic_cast<TabControl*>(GetParent());
    if (tabs == nullptr) return;
    const size_t index = tabs->IndexOfPage(this);
    if (index != static_cast<size_t>(-1)) tabs->SetPageText(index, title);
}

}  // namespace gui
