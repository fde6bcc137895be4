#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browser/widgetpanel.h"
#include "views/tabpage.h"

class wxWebView;

namespace mdl {
class AsyncExec;
}

namespace gui {

// A notebook page showing one web page in a widget panel. The page's title becomes the tab's
// label, unless it is only an address or a loading page is shown. A page that fails to load is
// replaced by the local server's loading page, and the address that failed first is tried again
// every 5 seconds until it loads. A window of the notebook; GUI thread.
class WidgetTabPage : public TabPage {
public:
    static constexpr int kReloadMs = 5000;
    // Loading pages in a row that show the spinner.
    static constexpr int kSpinnerPages = 4;

    WidgetTabPage(TabControl* parent, const std::wstring& normalImage,
                  const std::wstring& selectedImage, const std::wstring& url,
                  const std::wstring& pageName,
                  const WidgetPanel::WindowFactory& windowFactory = {});
    ~WidgetTabPage() override;

    virtual void OnLoadFailed(int code, const std::wstring& message);
    virtual void OnLoadFinished();
    // The tab's label from a page title; addresses, the blank page and titles arriving while a
    // loading page is shown leave it as it is. The failed page's own title, heard while it
    // reloads, shows once that load finishes.
    virtual void OnTitleChanged(const std::wstring& title);
    // Runs the script in the page the tab is to show once that page has loaded: asked while a
    // page loads, or while a stand-in or a failure's loading page shows, it would run in a
    // document about to go. A script waits once however often it is asked meanwhile.
    virtual void ExecuteScript(const std::wstring& script);
    virtual void SetUrl(const std::wstring& url);
    // Shows a page standing in for one still to come (a notice that it is being prepared):
    // scripts wait for the page the next SetUrl loads.
    void ShowStandIn(const std::wstring& url);
    virtual WidgetWindow::Connection ConnectPageRequest(
        const WidgetWindow::PageRequestSignal::slot_type& slot);

    void OnPageSelected() override;
    void OnPageDeselected() override;

    // The local loading page for a failure, every query value escaped.
    std::wstring BuildLoadingUrl(int code, const std::wstring& message) const;

    // "_MoxtraCollab", "_MoxtraKolvex", or a widget's address.
    const std::wstring& GetPageName() const { return GetImageKey(); }
    WidgetPanel* GetPanel() const { return panel_; }
    // The embedded browser's view; null when the page's window is no embedded browser.
    wxWebView* GetWebView() const;
    int GetLoadingCount() const { return loadingCount_; }

private:
    void Load(const std::wstring& url);
    void OnReloadTimer();
    void ShowTitle(const std::wstring& title);
    void RunWaitingScripts();

    WidgetPanel* panel_ = nullptr;
    int loadingCount_ = 0;
    // A load asked and not finished yet; whether it has started.
    bool loading_ = false;
    bool started_ = false;
    bool standIn_ = false;
    std::vector<std::wstring> waitingScripts_;
    std::wstring rememberedUrl_;
    // The reloading page's title, heard before its load finished.
    std::wstring titleWhileRecovering_;
    std::unique_ptr<mdl::AsyncExec> reloadTimer_;
    WidgetWindow::Connection loadStarted_, loadFinished_, loadFailed_, titleChanged_;
};

}  // namespace gui
