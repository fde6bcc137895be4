#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>
#include <boost/weak_ptr.hpp>

#include "app/ifeaturemanager.h"
#include "app/softwareupdate.h"

namespace mdl {

class AsyncExec;
class IAppSettingsManager;
class IRemoteSettings;
class IRemoteSettingsManager;
class IZiruDerManager;
class ZiruDerItem;
struct RemoteSettingsAction;

// Owns the main window: creates the view chosen by name, replaces it when the user picks
// another one from the View menu, and closes it; keeps the set of optional views and copies
// the provisioned language and feature flags into the user settings when a configuration
// arrives, and offers to rebuild the window (and re-register) when that changed something the
// running view or the SIP connection depends on. Made by the application object at start-up,
// before the first view, and deleted at exit (after the exit has closed the view). GUI thread
// only.
class FeatureManager final : public IFeatureManager {
public:
    // Makes the frame of a view by its name ("Standard", "Attendant", "PremiumAttendant",
    // "ACD"), not yet built.
    using ViewFactory = std::function<gui::AbstractView*(const std::wstring& name)>;

    struct Services {
        // Holds the translation catalogues, one folder per language ("de/default.mo").
        std::wstring localesPath;
        // Replaces %1% in the restart notice.
        std::wstring applicationName;
        // Tells the account that its SIP connection settings changed, so that it registers anew.
        std::function<void()> proxySettingsChanged;
        // Where the restart notice is posted; empty means the application's registry.
        boost::weak_ptr<IZiruDerManager> cards;
        // The notices of newer client versions; none without a way to show a balloon.
        SoftwareUpdate::Services update;
    };

    // `remoteSettings` may be null while no account exists.
    FeatureManager(IRemoteSettingsManager* remoteSettings, IAppSettingsManager& settings,
                   ViewFactory factory, Services services = {});
    ~FeatureManager() override;
    FeatureManager(const FeatureManager&) = delete;
    FeatureManager& operator=(const FeatureManager&) = delete;

    gui::AbstractView* GetView() override { return view_; }
    std::vector<int> GetAvailableViews() override;
    Connection ConnectAvailableViewsChanged(std::function<void()> slot) override;
    void StartUpgrade() override;

    const std::wstring& GetViewName() const { return viewName_; }
    // Builds, restores and shows (or iconizes) the named view; an unknown name gives the
    // standard view. The name is stored as "/general/view".
    void StartView(const std::wstring& name, bool show);
    // Closes the current view and starts the named one a moment later; nothing when it is the
    // current one already.
    void ChangeView(const std::wstring& name);
    // The same, also for the current view, which is rebuilt.
    void StartViewAsync(const std::wstring& name);
    // Closes the current view, withdraws the restart notice and drops a rebuild still to come.
    void CloseView();
    // The View menu's choice of view (6304 to 6307); false for any other command.
    bool OnViewCommand(int commandId);

    // Applies a configuration: the optional views, the language and the feature flags. A change
    // the shown view depends on posts the restart notice, except for the first configuration the
    // profile ever receives, which rebuilds the view at once.
    void OnRemoteSettingsUpdated(const IRemoteSettings& newSettings,
                                 const IRemoteSettings& oldSettings, RemoteSettingsAction* action);
    // Copies the provisioned feature flags into the user settings; true when a stored value
    // changed (or call control had to be switched off).
    bool ApplyProvisionedFlags(const IRemoteSettings& newSettings);
    // Installs the catalogue of `language` ("de", "de_AT"; empty or unknown: the system's
    // language) and stores it as "/locale/language". True when a shown view must be rebuilt to
    // speak it: never for the first choice of English, never before the first view, never when
    // the loaded catalogues stay the same.
    bool ApplyLanguage(const std::wstring& language);
    // Whether the SIP connection settings changed; never for the first configuration (the old
    // one has no proxy), since the account registers with it anyway.
    bool NeedsEngineRestart(const IRemoteSettings& newSettings, const IRemoteSettings& oldSettings);
    // Posts the "must be restarted" notice, replacing the previous one; its "Restart now" link
    // rebuilds the current view (or `viewName` when none is shown) and, with `engineRestart`,
    // has the account register anew. Nothing for an empty name.
    void ShowRestartNotice(const std::wstring& viewName, bool engineRestart);
    // The notice on show, or null.
    ZiruDerItem* GetRestartNotice() const { return restartNotice_.get(); }
    // The software update notices, or null.
    SoftwareUpdate* GetSoftwareUpdate() const { return update_.get(); }

private:
    void CloseCurrentView();
    void ScheduleStart(const std::wstring& name);
    bool IsAllowed(const std::wstring& viewName) const;
    void RestartNow(const std::wstring& viewName, bool engineRestart);

    IAppSettingsManager& settings_;
    ViewFactory factory_;
    Services services_;
    boost::signals2::signal<void()> viewsChanged_;
    std::shared_ptr<boost::signals2::scoped_connection> configuration_;
    gui::AbstractView* view_ = nullptr;
    std::wstring viewName_;
    std::unique_ptr<AsyncExec> pendingStart_;
    std::set<int> views_{0, 1, 2};
    // The last configuration's attendant switch, which all optional views depend on.
    bool attendantViews_ = true;
    // Whether a catalogue was installed; the first ApplyLanguage always installs one.
    bool languageApplied_ = false;
    // The catalogues the last ApplyLanguage loaded, by domain.
    std::wstring catalogues_;
    std::unique_ptr<ZiruDerItem> restartNotice_;
    std::unique_ptr<SoftwareUpdate> update_;
    std::shared_ptr<boost::signals2::scoped_connection> serverChanged_;
};

}  // namespace mdl
