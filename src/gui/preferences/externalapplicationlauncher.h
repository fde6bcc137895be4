#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/weak_ptr.hpp>

#include "calls/iexternalapplicationhelper.h"

namespace mdl {

class ILocalCallManager;
class ISettingsManager;
class IZiruDerManager;

// Keeps the user's external applications ("/general/external-launch-parameter") and opens
// every auto-launch one with the caller's data when a call comes in; a failure is told on a
// status card and does not stop the next application. Opening goes through the desktop's
// default handler, never a shell. GUI thread only.
class ExternalApplicationLauncher final : public IExternalApplicationHelper {
public:
    static constexpr const wchar_t* kSettingKey = L"/general/external-launch-parameter";

    // Reads the list once. `calls` and `settings` must outlive the launcher; the status cards
    // go to `cards`.
    ExternalApplicationLauncher(ILocalCallManager& calls, ISettingsManager& settings,
                                boost::weak_ptr<IZiruDerManager> cards);
    // Disconnects from the call manager: a replaced launcher never hears of a call again.
    ~ExternalApplicationLauncher() override;
    ExternalApplicationLauncher(const ExternalApplicationLauncher&) = delete;
    ExternalApplicationLauncher& operator=(const ExternalApplicationLauncher&) = delete;

    std::vector<ExternalApplication> GetApplications() const override { return applications_; }
    void SetApplications(const std::vector<ExternalApplication>& applications) override;
    void Save() override;
    bool LaunchApplication(const std::wstring& description,
                           const std::shared_ptr<ILocalCallChannel>& call) override;
    bool BuildLaunchUri(std::wstring& uri, const ExternalApplication& application,
                        const std::wstring& number, const std::wstring& name,
                        const std::wstring& metaText,
                        const std::wstring& transferredBy) const override;

private:
    void OnCallCreated(const std::shared_ptr<ILocalCallChannel>& call);
    bool LaunchForCall(const ExternalApplication& application,
                       const std::shared_ptr<ILocalCallChannel>& call) const;
    void ShowFailureCard(const ExternalApplication& application) const;

    ISettingsManager& settings_;
    boost::weak_ptr<IZiruDerManager> cards_;
    std::shared_ptr<boost::signals2::scoped_connection> subscription_;
    std::vector<ExternalApplication> applications_;
};

}  // namespace mdl
