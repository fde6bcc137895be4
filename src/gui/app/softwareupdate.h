#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <boost/signals2/connection.hpp>

namespace mdl {

class IRemoteSettings;
struct RemoteSettingsAction;

// Tells the user of a newer client version the server asks for: a required version signs the
// account out and shows a balloon on every configuration, a recommended one at most once a day
// (again at once after a change of the server settings). Clicking the balloon opens the
// provisioned download page in the browser; nothing is downloaded or run here. Owned by the
// feature manager; GUI thread.
class SoftwareUpdate {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using Connect = std::function<boost::signals2::connection(std::function<void()>)>;

    // How long a balloon stays [ms], and how long a recommended one is not shown again.
    static constexpr int kBalloonMs = 30000;
    static constexpr std::chrono::minutes kRecommendedPause{1440};

    struct Services {
        // The running version, compared as text with the provisioned ones.
        std::wstring currentVersion;
        std::wstring applicationName;
        // Shows a notice on the notification-area icon; false when none could be shown.
        std::function<bool(const std::wstring& title, const std::wstring& text, int timeoutMs)>
            showBalloon;
        Connect connectBalloonClicked;
        Connect connectBalloonTimeout;
        // The download page of the current configuration.
        std::function<std::wstring()> downloadUrl;
        std::function<bool(const std::wstring& url)> openBrowser;
        Clock now = [] { return std::chrono::system_clock::now(); };
    };

    explicit SoftwareUpdate(Services services);
    SoftwareUpdate(const SoftwareUpdate&) = delete;
    SoftwareUpdate& operator=(const SoftwareUpdate&) = delete;

    // The check of a new configuration; sets the action's sign-out for a required version.
    void Check(const IRemoteSettings& newSettings, RemoteSettingsAction* action);
    // The balloon's click: the download page opens when it is a web page.
    void StartUpgrade();
    // A server setting changed: the next recommended version is shown at once.
    void OnServerSettingChanged();
    // Whether a balloon waits for its click.
    bool IsBalloonWaiting() const { return clicked_.connected(); }

private:
    void ShowUpgradeBalloon(const std::wstring& text);
    void DropBalloon();

    Services services_;
    std::optional<std::chrono::system_clock::time_point> lastBalloon_;
    boost::signals2::scoped_connection clicked_;
    boost::signals2::scoped_connection timedOut_;
};

}  // namespace mdl
