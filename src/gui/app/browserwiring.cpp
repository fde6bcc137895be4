// The application object's wiring of the embedded browser: its set-up, the pages' bridge and the
// web pages and tabs of the views.
#include "app/dialcraftapp.h"

#include <exception>

#include "app/bridgeorigins.h"
#include "browser/browsermodule.h"
#include "browser/deferredwidgettabs.h"
#include "calls/alerthandler.h"
#include "engine/account/useraccount.h"
#include "engine/core/engineversion.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/engine.h"
#include "engine/http/serverorigin.h"
#include "engine/settings/appsettings.h"
#include "engine/settings/settingsmanager.h"
#include "engine/webserver/ihttpserver.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/localapikey.h"
#include "views/premiumattendantviewtabcontrol.h"
#include "views/tabcontrol.h"

namespace {

orlisk::LogChannel general(L"general");

}  // namespace

void DialcraftApp::SetUpBrowser() {
    gui::BrowserModule::SetUp(
        {.language = orlisk::ToNarrowString(settings_->GetString(L"/locale/language", L"en")),
         .extraCaFile = labCaFile_});
    // Gives the bridge its first settings right after the set-up, from whatever configuration is
    // present; the subscription below only covers later updates.
    UpdateBrowserBridge();
    // The collaboration pages and widgets are provisioned: pages opened after a new
    // configuration get the bridge for its origins.
    if (mdl::IRemoteSettingsManager* remote = GetRemoteSettingsManager()) {
        bridgeUpdates_ =
            remote->ConnectUpdated([this](const mdl::IRemoteSettings&, const mdl::IRemoteSettings&,
                                          mdl::RemoteSettingsAction*) { UpdateBrowserBridge(); });
    }
}

// Rebuilds the complete bridge settings on every call and replaces the previous ones, so origins
// that are no longer provisioned drop out.
void DialcraftApp::UpdateBrowserBridge() {
    gui::IBrowserModule::BridgeSettings bridge;
    bridge.versionText =
        settings_->GetApplicationVersion() + L"[" + mdl::EngineVersion().GetVersionString() + L"]";
    BridgeOrigins::Sources origins;
    const auto webServer = engine_->GetHttpServer();
    // With no server, or one without a port yet, localServerPort stays 0 and Collect adds no
    // loopback origin.
    if (webServer && webServer->GetPort() != 0) {
        bridge.localApiPort = webServer->GetPort();
        origins.localServerPort = bridge.localApiPort;
        // A key that cannot be read is logged and costs only the key: the port is already set and
        // the remaining origins are still collected.
        try {
            bridge.localApiKey = LocalApiKey::Read();
        } catch (const std::exception& e) {
            ORLISK_LOG(general, orlisk::sev::error)
                << L"No local API key for the embedded pages: " << e.what();
        }
    }
    origins.serverAddress = settings_->GetString(L"/server/address", L"");
    origins.premiumAttendantUrl = appSettings_->GetPremiumAttendantUrl();
    origins.activationHost = appSettings_->GetActivationHost();
    origins.collaborationBase = appSettings_->GetValue(L"general/kolvex-override-url", L"");
    if (const mdl::IRemoteSettings* remote = GetRemoteSettings()) {
        // The override from the application settings wins, and the provisioned address counts only
        // when there is none. Widgets are taken from the configuration in both cases.
        if (origins.collaborationBase.empty()) origins.collaborationBase = remote->GetKolvexUrl();
        origins.widgets = remote->GetWidgets();
    }
    bridge.origins = BridgeOrigins::Collect(origins);
    // Captures its own copy of the settings pointer, not the application object, and checks each
    // address against the settings as they stand when it is called.
    bridge.isServerOrigin = [settings = settings_](const std::wstring& url) {
        return mdl::IsServerOrigin(*settings, url);
    };
    gui::BrowserModule::SetBridgeSettings(std::move(bridge));
}

// Both makers are stored class-wide and capture the application object, so they may run only while
// it lives.
void DialcraftApp::SetWebPageMakers() {
    gui::PremiumAttendantViewTabControl::SetPageMaker([this](gui::TabControl& tabs) {
        // The module is asked for when a page is wanted, not here; without it the maker returns
        // null and no page is made.
        gui::IBrowserModule* browser = gui::BrowserModule::Get();
        return browser != nullptr
                   ? browser->MakePremiumAttendantPage(tabs, appSettings_->GetPremiumAttendantUrl())
                   : nullptr;
    });
    gui::TabControl::SetWidgetTabsMaker([this](gui::TabControl& tabs)
                                            -> std::unique_ptr<gui::IWidgetTabManager> {
        // The account, alerts and browser module are passed as callbacks that look them up on use,
        // since each may be missing or replaced later. The value for cards is different: it is
        // fetched once, when the maker runs.
        return std::make_unique<gui::DeferredWidgetTabs>(
            tabs,
            gui::WidgetTabServices{
                .collaboration = [this]() -> mdl::moxtra::IMoxtra* {
                    return account_ ? account_->GetMoxtra() : nullptr;
                },
                .appSetting =
                    [this](const std::wstring& key) { return appSettings_->GetValue(key, L""); },
                .alerts = [this]() -> mdl::IAlertHandler* { return alerts_.get(); },
                .cards = GetZiruDerManager(),
                .collaborationLibrary =
                    [this](const std::wstring& url) { engine_->SetCollaborationLibrary(url); },
                .windowFactory = {}},
            [] { return gui::BrowserModule::Get(); });
    });
}
