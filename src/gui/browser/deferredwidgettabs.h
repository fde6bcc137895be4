#pragma once

#include <functional>
#include <memory>
#include <string>

#include "browser/widgettabservices.h"
#include "views/iviewservices.h"
#include "views/iwidgettabmanager.h"

namespace gui {

class IBrowserModule;
class TabControl;

// The web tabs of one view's notebook as the program holds them: the browser module is opened,
// and its web tabs made, only once the configuration provisions a web tab (WidgetTabPlan), so
// that a window without web pages maps none of the browser's libraries. From then on the
// module's tabs follow the configuration and the account themselves. Without the module the
// notebook has no web tabs. Owned by the notebook; GUI thread.
class DeferredWidgetTabs final : public IWidgetTabManager {
public:
    // `module` answers the browser module, null when it cannot be had.
    DeferredWidgetTabs(TabControl& tabs, WidgetTabServices services,
                       std::function<IBrowserModule*()> module);
    ~DeferredWidgetTabs() override;
    DeferredWidgetTabs(const DeferredWidgetTabs&) = delete;
    DeferredWidgetTabs& operator=(const DeferredWidgetTabs&) = delete;

    TabPage* FindTabPage(const std::wstring& pageName) const override;
    void ActivateTab(const std::wstring& pageName) override;
    void RunInTab(const std::wstring& pageName, const std::wstring& script) override;
    void OpenConversationWith(const std::wstring& address) override;

    // Whether the module's web tabs were made.
    bool IsOpen() const { return tabs_ != nullptr; }

private:
    // Makes the module's tabs when the current configuration asks for a web tab.
    void OpenWhenWanted();

    TabControl& notebook_;
    WidgetTabServices services_;
    std::function<IBrowserModule*()> module_;
    std::unique_ptr<IWidgetTabManager> tabs_;
    IViewServices::Connection remoteSettings_;
};

}  // namespace gui
