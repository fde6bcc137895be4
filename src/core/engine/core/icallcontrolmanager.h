#pragma once

#include <string>

namespace mdl::callcontrol {

// Call control of the calls on the user's other devices, through the server's REST interface.
// Owned by the account; used on the GUI thread.
class ICallControlManager {
public:
    // One registered device of the user, as the server's device list gives it.
    struct RegisteredDevice {
        std::wstring id;
        std::wstring deviceType;
        std::wstring subType;

        bool operator==(const RegisteredDevice&) const = default;
    };

    virtual ~ICallControlManager() = default;

    // Whether calls on a device of this type can be controlled from here.
    virtual bool SupportsCallControl(const std::wstring& deviceType) const = 0;

    // Asks the server for the user's registered devices; the manager keeps the answer.
    virtual void GetRegisteredDevices(const std::wstring& serverAddress, const std::wstring& domain,
                                      const std::wstring& userId, const std::wstring& ticket) = 0;
};

}  // namespace mdl::callcontrol
