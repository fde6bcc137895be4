#pragma once

#include <string>

#include "views/tabpage.h"

class wxWebView;
class wxWebViewEvent;

namespace gui {

// A notebook page that shows one web page in the embedded browser (WebKitGTK). The page's title
// becomes the tab's label, unless it is only an address. A window of the notebook; GUI thread.
class WidgetTabPage : public TabPage {
public:
    WidgetTabPage(TabControl* parent, const std::wstring& normalImage,
                  const std::wstring& selectedImage, const std::wstring& url,
                  const std::wstring& pageName);
    ~WidgetTabPage() override;

    void SetUrl(const std::wstring& url);
    // The tab's label from a page title; addresses and the blank page leave it as it is.
    virtual void OnTitleChanged(const std::wstring& title);
    wxWebView* GetWebView() const { return view_; }

private:
    void OnWebTitleChanged(wxWebViewEvent& event);

    wxWebView* view_;
};

}  // namespace gui
