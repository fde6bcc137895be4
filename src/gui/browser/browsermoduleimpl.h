#pragma once

#include <memory>
#include <string>

#include "browser/ibrowsermodule.h"

namespace gui {

// The browser module's side of IBrowserModule: the runtime (CefAppImpl), the web tabs
// (WidgetTabManager), the premium attendant's page, the service pages' frames
// (ServicesBrowser) and the pages' sign-ins (PageSignInCache). One per process, handed out by
// the module's entry point. GUI thread.
class BrowserModuleImpl final : public IBrowserModule {
public:
    void SetUp(const Settings& settings) override;
    void SetBridgeSettings(BridgeSettings bridge) override;
    void Shutdown() override;
    std::unique_ptr<IWidgetTabManager> MakeWidgetTabs(TabControl& tabs,
                                                      WidgetTabServices services) override;
    TabPage* MakePremiumAttendantPage(TabControl& tabs, const std::wstring& url) override;
    std::unique_ptr<IServicesBrowser> MakeServicesBrowser(
        IServicesBrowser::Services services) override;
    bool ForgetPageSignIns() override;
};

}  // namespace gui
