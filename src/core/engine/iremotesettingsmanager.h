#pragma once

#include <memory>

namespace mdl {

class IRemoteSettings;

// Downloads, caches and refreshes an account's provisioned configuration. Owned by the account,
// on the GUI thread.
class IRemoteSettingsManager {
public:
    virtual ~IRemoteSettingsManager() = default;

    // The current configuration; null while none has been read yet.
    virtual std::shared_ptr<IRemoteSettings> GetRemoteSettings() const = 0;
};

}  // namespace mdl
