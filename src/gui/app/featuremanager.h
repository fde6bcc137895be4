#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "app/ifeaturemanager.h"

namespace mdl {

class AsyncExec;
class IAppSettingsManager;
class IRemoteSettings;
class IRemoteSettingsManager;
struct RemoteSettingsAction;

// Owns the main window: creates the view chosen by name, replaces it when the user picks
// another one from the View menu, and closes it; keeps the set of optional views and copies
// the provisioned feature flags into the user settings when a configuration arrives. Made by
// the application object at start-up, before the first view, and deleted at exit (after the
// exit has closed the view). GUI thread only.
class FeatureManager final : public IFeatureManager {
public:
    // Makes the frame of a view by its name ("Standard", "Attendant", "PremiumAttendant",
    // "ACD"), not yet built.
    using ViewFactory = std::function<gui::AbstractView*(const std::wstring& name)>;

    // `remoteSettings` may be null while no account exists.
    FeatureManager(IRemoteSettingsManager* remoteSettings, IAppSettingsManager& settings,
                   ViewFactory factory);
    ~FeatureManager() override;
    FeatureManager(const FeatureManager&) = delete;
    FeatureManager& operator=(const FeatureManager&) = delete;

    gui::AbstractView* GetView() override { return view_; }
    std::vector<int> GetAvailableViews() override;
    Connection ConnectAvailableViewsChanged(std::function<void()> slot) override;

    const std::wstring& GetViewName() const { return viewName_; }
    // Builds, restores and shows (or iconizes) the named view; an unknown name gives the
    // standard view. The name is stored as "/general/view".
    void StartView(const std::wstring& name, bool show);
    // Closes the current view and starts the named one a moment later; nothing when it is the
    // current one already.
    void ChangeView(const std::wstring& name);
    // The same, also for the current view, which is rebuilt.
    void StartViewAsync(const std::wstring& name);
    void CloseView();
    // The View menu's choice of view (6304 to 6307); false for any other command.
    bool OnViewCommand(int commandId);

    void OnRemoteSettingsUpdated(const IRemoteSettings& newSettings,
                                 const IRemoteSettings& oldSettings, RemoteSettingsAction* action);
    // Copies the provisioned feature flags into the user settings; true when a stored value
    // changed (or call control had to be switched off).
    bool ApplyProvisionedFlags(const IRemoteSettings& newSettings);

private:
    void CloseCurrentView();
    void ScheduleStart(const std::wstring& name);

    IAppSettingsManager& settings_;
    ViewFactory factory_;
    boost::signals2::signal<void()> viewsChanged_;
    std::shared_ptr<boost::signals2::scoped_connection> configuration_;
    gui::AbstractView* view_ = nullptr;
    std::wstring viewName_;
    std::unique_ptr<AsyncExec> pendingStart_;
    std::set<int> views_{0, 1, 2};
};

}  // namespace mdl
