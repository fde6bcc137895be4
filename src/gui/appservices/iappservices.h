#pragma once

#include <memory>
#include <string>

#include <boost/weak_ptr.hpp>

class AppSettings;

namespace gui {
class InfoMessageManager;
}

namespace mdl {

class IAppInformation;
class ICallManager;
class ICommHistoryManager;
class IEngine;
class IFeatureManager;
class ILocalCallManager;
class IMyCallManager;
class INotificationManager;
class IRemoteSettings;
class IRemoteSettingsManager;
class ISettingsManager;
class IUserAccount;
class IVcardCache;
class IZiruDerManager;

// The service locator: how the user interface reaches the engine, the account's services and
// the application's own managers. It asks each time and keeps nothing; account-level getters
// forward to the signed-in account. The application object implements it for the life of the
// process; GUI thread only.
class IAppServices {
public:
    virtual ~IAppServices() = default;

    virtual IEngine* GetEngine() = 0;
    virtual std::shared_ptr<IUserAccount> GetUserAccount() = 0;
    virtual ILocalCallManager* GetLocalCallManager() = 0;
    // The account's communication history and its vCard, photo and media cache; null before
    // the account exists.
    virtual ICommHistoryManager* GetCommHistoryManager() = 0;
    virtual IVcardCache* GetVcardCache() = 0;
    virtual ISettingsManager* GetSettingsManager() = 0;
    // The account's provisioned settings.
    virtual IRemoteSettings* GetRemoteSettings() = 0;
    virtual IAppInformation* GetAppInformation() = 0;
    // Null before start-up has created it.
    virtual IFeatureManager* GetFeatureManager() = 0;
    virtual IRemoteSettingsManager* GetRemoteSettingsManager() = 0;
    virtual INotificationManager* GetNotificationManager() = 0;
    // The status-card registry, made on the first call and kept to the end of the run.
    virtual boost::weak_ptr<IZiruDerManager> GetZiruDerManager() = 0;
    // Where the user interface places its calls; null before the account exists.
    virtual ICallManager* GetCallManager() = 0;
    // The account's calls on the user's other devices; null while no account exists.
    virtual IMyCallManager* GetMyCallsManager() = 0;
    virtual AppSettings* GetAppSettings() = 0;
    // The call-information messages of the call and contact menus; null before the account
    // exists.
    virtual gui::InfoMessageManager* GetInfoMessageManager() = 0;
    // A logging failure: switches debug logs off and tells the user, from the event loop.
    virtual void ReportLoggingError(const std::string& message) = 0;
    // Closes the windows, stops the account and then ends the program.
    virtual void RequestExit() = 0;
    virtual bool IsGipsDebugEnabled() const = 0;
    virtual bool IsCoreAudioForced() const = 0;
    virtual bool IsWaveForced() const = 0;
};

// The running application's locator; null when the program's application object does not run.
IAppServices* GetAppServices();

}  // namespace mdl
