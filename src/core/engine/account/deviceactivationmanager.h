#pragma once

#include <memory>
#include <string>

#include "engine/account/ideviceactivationmanager.h"

namespace mdl {

class IHttpManager;

namespace qmxapi {
class IApiRequest;
class IApiRequestQueue;
}  // namespace qmxapi

// The device activation client of the server's "/api/device/activation" resource, on a request
// queue of its own (no API ticket: the device has none yet). The server takes the code or
// password in the query string, so requests go only to https addresses, and neither the secret
// nor the reply's record is ever logged. Made by CreateDeviceActivationManager and held by
// shared pointer; GUI thread only.
class DeviceActivationManager final : public IDeviceActivationManager,
                                      public std::enable_shared_from_this<DeviceActivationManager> {
public:
    explicit DeviceActivationManager(const std::shared_ptr<IHttpManager>& httpManager);
    // Releases outstanding requests without a report.
    ~DeviceActivationManager() override;
    DeviceActivationManager(const DeviceActivationManager&) = delete;
    DeviceActivationManager& operator=(const DeviceActivationManager&) = delete;

    boost::signals2::connection ConnectRequestCodeStatus(StatusSlot slot) override;
    void RequestActivationCode(const std::wstring& baseAddress, const std::wstring& uid,
                               const std::wstring& instanceId,
                               const std::wstring& deviceType) override;
    void CancelRequestActivationCode() override;
    Status GetRequestCodeStatus() const override;

    void Activate(const std::wstring& baseAddress, const std::wstring& uid,
                  const std::wstring& instanceId, const std::wstring& deviceType,
                  const std::wstring& secret, bool withPassword) override;
    boost::signals2::connection ConnectActivateStatus(StatusSlot slot) override;
    void CancelActivate() override;
    Status GetActivateStatus() const override;

    bool HasActivationInfo() const override { return hasInfo_; }
    DeviceActivationInfo GetActivationInfo() const override;

private:
    struct Exchange;

    // Sends one request of the exchange's kind; false when it was refused before sending.
    bool Send(Exchange& exchange, const std::wstring& url, bool post);
    void Report(Exchange& exchange, Status status, long httpStatus, long resultCode);
    void Finish(Exchange& exchange, long httpStatus, long resultCode);
    // The activation's reply: keeps its record; the result code to report.
    long KeepRecord(long httpStatus, long resultCode, const std::string& body);
    void Cancel(Exchange& exchange);

    std::shared_ptr<qmxapi::IApiRequestQueue> queue_;
    std::unique_ptr<Exchange> codeRequest_;
    std::unique_ptr<Exchange> activation_;
    bool hasInfo_ = false;
    DeviceActivationInfo info_;
};

// A device activation manager on `httpManager`.
std::shared_ptr<IDeviceActivationManager> CreateDeviceActivationManager(
    const std::shared_ptr<IHttpManager>& httpManager);

// `address` with "https://" in front when it names no scheme; unchanged otherwise (an address
// with another scheme is then refused by the manager).
std::wstring EnsureHttpsScheme(const std::wstring& address);

}  // namespace mdl
