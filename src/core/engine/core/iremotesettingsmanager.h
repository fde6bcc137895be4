#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/iservice.h"
#include "engine/core/signoutreason.h"

namespace mdl {

class IRemoteSettings;
struct RemoteSettingsFailure;

// What listeners of a new configuration may ask for: the account signs out (with the reason)
// once every listener has returned. Plain value handed to the listeners by pointer.
struct RemoteSettingsAction {
    bool signOut = false;
    SignOutReason reason = SignOutReason::kConfigurationChange;
};

// Downloads, caches and refreshes an account's provisioned configuration. Owned by the account,
// on the GUI thread; signals are raised there.
class IRemoteSettingsManager : public IService {
public:
    using UpdatedSlot =
        std::function<void(const IRemoteSettings& newSettings, const IRemoteSettings& oldSettings,
                           RemoteSettingsAction*)>;

    // Starts a download of the configuration at `url` (the server's ".../dialcraft/userinfo.xml")
    // with these credentials; the outcome arrives through the signals. Abandons one under way.
    virtual void RequestConfiguration(const std::wstring& url, const std::wstring& user,
                                      const std::wstring& password) = 0;
    // The current configuration: an empty one until a download has completed; never null.
    virtual std::shared_ptr<IRemoteSettings> GetRemoteSettings() const = 0;
    // The document of the last completed download (UTF-8).
    virtual void GetConfigurationText(std::string& text) const = 0;
    virtual bool HasFailure() const = 0;
    // The last attempt's failure, valid until the next attempt ends; null when it did not fail.
    virtual const RemoteSettingsFailure* GetFailure() const = 0;
    virtual Connection ConnectUpdated(UpdatedSlot slot) = 0;
};

}  // namespace mdl
