#pragma once

#include <functional>
#include <string>

#include "browser/widgetwindow.h"
#include "toolkit/abstractpanel.h"

class wxBoxSizer;

namespace gui {

// A panel showing one web page in a widget window: it remembers the address it shows and whether
// its tab is active, tells every new page that flag again, and passes the window's notifications
// on. Without a window (its creation failed) addresses and the flag are still kept, scripts are
// dropped and nothing is ever raised. A child window of its parent; GUI thread.
class WidgetPanel : public AbstractPanel {
public:
    // Makes the panel's window; the default makes the embedded browser's.
    using WindowFactory = std::function<WidgetWindow*(wxWindow* parent)>;

    WidgetPanel(wxWindow* parent, const std::wstring& url, const WindowFactory& factory = {});
    ~WidgetPanel() override;

    void SetUrl(const std::wstring& url);
    std::wstring GetUrl() const { return url_; }
    void Activate();
    void Deactivate();
    virtual void ExecuteScript(const std::wstring& script);
    // Null without a window.
    WidgetWindow::Connection ConnectPageRequest(
        const WidgetWindow::PageRequestSignal::slot_type& slot);
    WidgetWindow::Connection ConnectLoadStarted(
        const WidgetWindow::LoadStartedSignal::slot_type& slot);
    WidgetWindow::Connection ConnectLoadFinished(
        const WidgetWindow::LoadFinishedSignal::slot_type& slot);
    WidgetWindow::Connection ConnectLoadFailed(
        const WidgetWindow::LoadFailedSignal::slot_type& slot);
    WidgetWindow::Connection ConnectTitleChanged(
        const WidgetWindow::TitleChangedSignal::slot_type& slot);

    WidgetWindow* GetWindow() const { return window_; }

private:
    std::wstring url_;
    WidgetWindow* window_ = nullptr;
    bool active_ = false;
    wxBoxSizer* sizer_ = nullptr;
    WidgetWindow::LoadStartedSignal loadStarted_;
    WidgetWindow::LoadFinishedSignal loadFinished_;
    WidgetWindow::LoadFailedSignal loadFailed_;
    WidgetWindow::TitleChangedSignal titleChanged_;
    WidgetWindow::Connection windowStarted_, windowFinished_, windowFailed_, windowTitle_;
};

}  // namespace gui
