#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <boost/signals2/connection.hpp>

#include "engine/core/deviceactivationinfo.h"

namespace mdl {

// Signs this computer in as a device of a user account: asks the server to send the user an
// activation code, and activates the device with that code or with the user's password. Each of
// the two request kinds goes Idle -> Pending (sent) -> Completed (during its report only) ->
// Idle; the two are independent. Used on the GUI thread; reports arrive there.
class IDeviceActivationManager {
public:
    enum Status : std::int32_t { StatusIdle = 0, StatusPending = 1, StatusCompleted = 2 };

    // Progress of one request kind: the manager, the status, the HTTP status (0 when no reply
    // came) and the transfer result code (0 when the transfer worked). A request succeeded only
    // with a 2xx status and result code 0: a reply the manager cannot use (an activation reply
    // without a readable record) comes with CURLE_WEIRD_SERVER_REPLY, and a base address that
    // is not https with CURLE_UNSUPPORTED_PROTOCOL and status 0.
    using StatusSlot = std::function<void(IDeviceActivationManager& manager, Status status,
                                          long httpStatus, long resultCode)>;

    virtual ~IDeviceActivationManager() = default;

    virtual boost::signals2::connection ConnectRequestCodeStatus(StatusSlot slot) = 0;
    // Asks the server to send `uid` (user name or number) an activation code for this device.
    // Ignored while a request of this kind is outstanding.
    virtual void RequestActivationCode(const std::wstring& baseAddress, const std::wstring& uid,
                                       const std::wstring& instanceId,
                                       const std::wstring& deviceType) = 0;
    // Withdraws the outstanding code request; no report follows.
    virtual void CancelRequestActivationCode() = 0;
    virtual Status GetRequestCodeStatus() const = 0;

    // Activates the device with the code sent (or the password, with `withPassword`); the reply's
    // record is kept on success. Ignored while an activation is outstanding.
    virtual void Activate(const std::wstring& baseAddress, const std::wstring& uid,
                          const std::wstring& instanceId, const std::wstring& deviceType,
                          const std::wstring& secret, bool withPassword) = 0;
    virtual boost::signals2::connection ConnectActivateStatus(StatusSlot slot) = 0;
    // Withdraws the outstanding activation; no report follows.
    virtual void CancelActivate() = 0;
    virtual Status GetActivateStatus() const = 0;

    // Whether an activation has succeeded and its record is kept.
    virtual bool HasActivationInfo() const = 0;
    // The kept record; four empty texts while there is none.
    virtual DeviceActivationInfo GetActivationInfo() const = 0;
};

}  // namespace mdl
