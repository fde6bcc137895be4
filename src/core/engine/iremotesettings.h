#pragma once

#include <string>

namespace mdl {

// The configuration the server provisioned for an account, immutable once read. Shared between
// the remote settings manager and its readers on the GUI thread.
class IRemoteSettings {
public:
    virtual ~IRemoteSettings() = default;

    // The provisioned user address, user id "@" domain; "" when the configuration names none.
    virtual std::wstring GetUserAddress() const = 0;
};

}  // namespace mdl
