// The application object's wiring of the notification area: the icon and the software update
// notices it shows.
#include "app/dialcraftapp.h"

#include "desktop/browserlauncher.h"
#include "engine/account/useraccount.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/useraccountevent.h"
#include "engine/media/audiomanager.h"
#include "engine/settings/settingsmanager.h"
#include "presence/zirudermanager.h"
#include "views/abstractview.h"
#include "views/taskbariconmanager.h"

// Needs account_ to exist already, since its call and presence managers are fetched right here.
// Those, the sound object and the cards are handed over once, while the lambdas look up the
// account, remote settings and main view at each call. The lambdas capture `this`, so the
// application object must outlive the tray's use of them.
void DialcraftApp::CreateTray() {
    gui::TaskBarIconManager::Services services{
        .applicationName = applicationName_,
        .connectAccountEvents =
            [this](gui::TaskBarIconManager::AccountEventSlot slot) {
                return account_->ConnectOnEvent(std::move(slot));
            },
        .lastEventType =
            [this] {
                const auto last = account_->GetLastEvent();
                // -1 stands for "no event yet".
                return last ? last->type : -1;
            },
        .sound = audio_.get(),
        .calls = account_->GetLocalCallManager(),
        .presence = account_->GetPersonalPresenceManager(),
        .activities =
            [this] {
                const mdl::IRemoteSettings* remote = GetRemoteSettings();
                // Without a remote configuration the list of activities is empty.
                return remote ? remote->GetActivities() : std::vector<mdl::ActivityInfo>();
            },
        .mainView = [this]() -> wxWindow* { return MainView(); },
        .cards = ziruDerManager_};
    tray_ = std::make_unique<gui::TaskBarIconManager>(std::move(services));
    // Started after tray_ is set, so code reached from Start() that asks for tray_ already finds
    // it.
    tray_->Start();
}

// May be called before CreateTray(), as the lambdas test tray_ each time they run. The version and
// the name are copied now; `now` is left out and keeps its default, the system clock.
mdl::SoftwareUpdate::Services DialcraftApp::UpdateServices() {
    return mdl::SoftwareUpdate::Services{
        .currentVersion = settings_->GetApplicationVersion(),
        .applicationName = applicationName_,
        .showBalloon =
            [this](const std::wstring& title, const std::wstring& text, int timeoutMs) {
                // With no tray this reports false, which SoftwareUpdate logs as a notice that was
                // not shown.
                return tray_ && tray_->ShowBalloon(title, text, timeoutMs);
            },
        .connectBalloonClicked =
            [this](std::function<void()> slot) {
                // A default-made connection counts as not connected, so without a tray
                // IsBalloonWaiting() stays false.
                return tray_ ? tray_->ConnectBalloonClicked(slot) : boost::signals2::connection();
            },
        .connectBalloonTimeout =
            [this](std::function<void()> slot) {
                return tray_ ? tray_->ConnectBalloonTimeout(slot) : boost::signals2::connection();
            },
        .downloadUrl =
            [this] {
                const mdl::IRemoteSettings* remote = GetRemoteSettings();
                // An empty address makes StartUpgrade() open nothing.
                return remote ? remote->GetUpgradeDownloadUrl() : std::wstring();
            },
        .openBrowser = [](const std::wstring& url) { return OpenInDefaultBrowser(url); }};
}
