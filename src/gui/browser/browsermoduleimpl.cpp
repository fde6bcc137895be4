/*
 * Passes the interface's calls on to the classes that do the work and adds no state of its own.
 * Objects returned as unique_ptr belong to the caller; the runtime itself is reached through
 * InitializeCef and ShutdownCef.
 */
#include "browser/browsermoduleimpl.h"

#include <utility>

#include "browser/cefappimpl.h"
#include "browser/pagesignincache.h"
#include "browser/premiumattendanttabpage.h"
#include "browser/servicesbrowser.h"
#include "browser/widgettabmanager.h"

namespace gui {

void BrowserModuleImpl::SetUp(const Settings& settings) { InitializeCef(settings); }

void BrowserModuleImpl::SetBridgeSettings(BridgeSettings bridge) {
    // Without a SetUp before it, this call creates the runtime with default settings, which a
    // later SetUp no longer changes.
    InitializeCef()->SetBridgeSettings(std::move(bridge));
}

void BrowserModuleImpl::Shutdown() { ShutdownCef(); }

std::unique_ptr<IWidgetTabManager> BrowserModuleImpl::MakeWidgetTabs(TabControl& tabs,
                                                                     WidgetTabServices services) {
    return std::make_unique<WidgetTabManager>(tabs, std::move(services));
}

TabPage* BrowserModuleImpl::MakePremiumAttendantPage(TabControl& tabs, const std::wstring& url) {
    return new PremiumAttendantTabPage(&tabs, url);
}

std::unique_ptr<IServicesBrowser> BrowserModuleImpl::MakeServicesBrowser(
    IServicesBrowser::Services services) {
    return std::make_unique<ServicesBrowser>(std::move(services));
}

bool BrowserModuleImpl::ForgetPageSignIns() { return PageSignInCache::Forget(); }

}  // namespace gui

// The object is a static of this function, so callers must not delete it; a `version` other than
// kVersion gets null.
gui::IBrowserModule* dialcraft_browser_module(int version) {
    static gui::BrowserModuleImpl module;
    return version == gui::IBrowserModule::kVersion ? &module : nullptr;
}
