#include "browser/deferredwidgettabs.h"

#include <utility>

#include "browser/browsermodule.h"
#include "browser/widgettabplan.h"
#include "engine/core/iremotesettings.h"
#include "views/tabcontrol.h"

namespace gui {

DeferredWidgetTabs::DeferredWidgetTabs(TabControl& tabs, WidgetTabServices services,
                                       std::function<IBrowserModule*()> module)
    : notebook_(tabs), services_(std::move(services)), module_(std::move(module)) {
    OpenWhenWanted();
    if (tabs_ == nullptr) {
        remoteSettings_ =
            GetViewServices()->ConnectRemoteSettingsUpdated([this] { OpenWhenWanted(); });
    }
}

DeferredWidgetTabs::~DeferredWidgetTabs() = default;

void DeferredWidgetTabs::OpenWhenWanted() {
    if (tabs_ != nullptr) return;
    const auto settings = GetViewServices()->GetRemoteSettings();
    if (settings == nullptr) return;
    const bool localServer = BrowserModule::LocalApiPort() != 0;
    if (WidgetTabPlan::For(*settings, localServer).Empty()) return;
    IBrowserModule* module = module_();
    if (module == nullptr) return;
    tabs_ = module->MakeWidgetTabs(notebook_, services_);
    // The module's tabs follow the configuration from now on.
    remoteSettings_.reset();
}

TabPage* DeferredWidgetTabs::FindTabPage(const std::wstring& pageName) const {
    return tabs_ ? tabs_->FindTabPage(pageName) : nullptr;
}

void DeferredWidgetTabs::ActivateTab(const std::wstring& pageName) {
    if (tabs_) tabs_->ActivateTab(pageName);
}

void DeferredWidgetTabs::RunInTab(const std::wstring& pageName, const std::wstring& script) {
    if (tabs_) tabs_->RunInTab(pageName, script);
}

void DeferredWidgetTabs::OpenConversationWith(const std::wstring& address) {
    if (tabs_) tabs_->OpenConversationWith(address);
}

}  // namespace gui
