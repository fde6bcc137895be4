/*
 * Compares the running version with the required and recommended ones of a new configuration and
 * offers an upgrade through a balloon. Check() first drops the previous balloon's connections,
 * then lets a required version take precedence over a recommended one. While clicked_ is connected
 * a balloon is waiting; a click, a timeout or the next check ends that state. lastBalloon_ holds
 * the time of the latest notice and spaces out the recommended ones.
 */
#include "app/softwareupdate.h"

#include <wx/intl.h>
#include <boost/algorithm/string/replace.hpp>

#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "orliskutils/logstatement.h"

namespace mdl {

namespace {

orlisk::LogChannel g_updateChannel(L"featuremgr");

// The version is filled in after translation, so `key` must be the exact catalogue text, with its
// %1% and line breaks.
std::wstring Message(const char* key, const std::wstring& version) {
    std::wstring text = wxGetTranslation(key).ToStdWstring();
    boost::replace_all(text, L"%1%", version);
    return text;
}

}  // namespace

SoftwareUpdate::SoftwareUpdate(Services services) : services_(std::move(services)) {}

void SoftwareUpdate::Check(const IRemoteSettings& newSettings, RemoteSettingsAction* action) {
    // Without this, ShowUpgradeBalloon() would return early while an older balloon still waits,
    // and the new text would not appear.
    DropBalloon();
    const std::wstring required = newSettings.GetRequiredVersion();
    const std::wstring recommended = newSettings.GetRecommendedVersion();
    const std::wstring& current = services_.currentVersion;
    // Any difference counts, not just a higher number: with 5.2 running, a required 5.1 also signs
    // out.
    if (!required.empty() && required != current) {
        // A caller may pass no action; the balloon is then shown without a sign-out.
        if (action != nullptr) {
            action->signOut = true;
            action->reason = SignOutReason::kNewerVersionRequired;
        }
        ORLISK_LOG(g_updateChannel, orlisk::sev::info)
            << L"New required software found. Current=" << current << L", Required=" << required;
        ShowUpgradeBalloon(
            Message("Version %1% is now available.\nYou must install this version "
                    "now\nto continue using the service.\n\nPlease click to start "
                    "the\ninstallation.",
                    required));
        return;
    }
    if (recommended.empty() || recommended == current) return;
    ORLISK_LOG(g_updateChannel, orlisk::sev::info) << L"New recommended software found. Current="
                                                   << current << L", Recommended=" << recommended;
    // The cast cuts off seconds, so after 1440 min 59 s the pause still holds and the notice
    // returns from 1441 minutes on.
    const auto now = services_.now();
    // Whole minutes: exactly one day is not enough.
    if (lastBalloon_ &&
        std::chrono::duration_cast<std::chrono::minutes>(now - *lastBalloon_) <= kRecommendedPause)
        return;
    ShowUpgradeBalloon(
        Message("Version %1% is now available.\nIt is recommended that you "
                "install\nthis version.\n\nPlease click to start the\ninstallation.",
                recommended));
}

void SoftwareUpdate::ShowUpgradeBalloon(const std::wstring& text) {
    if (clicked_.connected()) return;
    // Required notices set this time too, so they also hold back a recommended one that follows.
    lastBalloon_ = services_.now();
    if (!services_.showBalloon(services_.applicationName, text, kBalloonMs)) {
        ORLISK_LOG(g_updateChannel, orlisk::sev::warning)
            << L"SoftwareUpdate: no notification area showed the update notice";
    }
    // The slots capture `this`; scoped connections cut them when this object is destroyed or the
    // balloon is dropped.
    clicked_ = services_.connectBalloonClicked([this] { StartUpgrade(); });
    timedOut_ = services_.connectBalloonTimeout([this] { DropBalloon(); });
}

void SoftwareUpdate::StartUpgrade() {
    // Read at the click rather than when the balloon appeared, so a configuration that arrived in
    // between counts. An empty address opens nothing and is not logged.
    const std::wstring url = services_.downloadUrl();
    // Nothing downloaded is run: the user gets the download page. The address comes from the
    // server, so only web pages are opened.
    if (url.starts_with(L"https://") || url.starts_with(L"http://")) {
        ORLISK_LOG(g_updateChannel, orlisk::sev::info) << L"Opening the download page " << url;
        if (!services_.openBrowser(url))
            ORLISK_LOG(g_updateChannel, orlisk::sev::warning)
                << L"SoftwareUpdate: no browser could open the download page";
    } else if (!url.empty()) {
        ORLISK_LOG(g_updateChannel, orlisk::sev::warning)
            << L"SoftwareUpdate: the download address is not a web page: " << url;
    }
    DropBalloon();
}

// With no stored time the pause test in Check() is skipped.
void SoftwareUpdate::OnServerSettingChanged() { lastBalloon_.reset(); }

void SoftwareUpdate::DropBalloon() {
    clicked_.disconnect();
    timedOut_.disconnect();
}

}  // namespace mdl
