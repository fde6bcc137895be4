#pragma once

#include <functional>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

namespace mdl::callcontrol {

enum class RequestStatus;
struct OperationResult;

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
    using Devices = std::vector<RegisteredDevice>;
    using StatusSlot = std::function<void(RequestStatus, const OperationResult&)>;

    virtual ~ICallControlManager() = default;

    // Whether calls on a device of this type can be controlled from here.
    virtual bool SupportsCallControl(const std::wstring& deviceType) const = 0;

    // The device type call control places and controls calls on: stored in lower case.
    virtual std::wstring GetSelectedDeviceType() const = 0;
    virtual void SetSelectedDeviceType(const std::wstring& deviceType) = 0;

    // Asks the server for the user's registered devices; the manager keeps the answer.
    virtual void GetRegisteredDevices(const std::wstring& serverAddress, const std::wstring& domain,
                                      const std::wstring& userId, const std::wstring& ticket) = 0;
    // The last list the server answered, in its order; empty before the first answer.
    virtual const Devices& GetRegisteredDeviceList() const = 0;
    // The status of the registered-devices request: Pending when sent, Finished when answered.
    virtual boost::signals2::connection ConnectGetRegisteredDevicesStatus(StatusSlot slot) = 0;
};

}  // namespace mdl::callcontrol
