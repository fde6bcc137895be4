#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/core/icallcontrolmanager.h"
#include "engine/remotecalls/callcontrolreplies.h"
#include "engine/remotecalls/operationresult.h"
#include "engine/remotecalls/requeststatus.h"

namespace mdl {
class IHttpManager;
class IHttpRequest;
}  // namespace mdl

namespace mdl::qmxapi {
class IApiRequest;
class IApiRequestQueue;
}  // namespace mdl::qmxapi

namespace mdl::callcontrol {

// The client of the server's call-control REST API: the user's registered devices, placing a
// call on one of them, and hanging up, parking, resuming, transferring, moving and holding the
// calls the server controls. Each kind of request reports through its own status signal: Pending
// inside the call that sends it, Finished once its reply is handled (any 2xx is success). A new
// request of a kind drops the one still pending. Every path segment and query value is
// percent-encoded as UTF-8. The caller gives the REST base address and the ticket. GUI thread.
class CallControlManager final : public ICallControlManager {
public:
    enum class Operation {
        RegisteredDevices,
        MakeCall,
        Hangup,
        Park,
        ResumePark,
        ParkedCalls,
        Transfer,
        Move,
        Hold,
        ResumeHold,
    };
    using Devices = CallControlReplies::Devices;
    using CallDetails = CallControlReplies::CallDetails;
    using ParkedCalls = CallControlReplies::ParkedCalls;

    explicit CallControlManager(std::weak_ptr<IHttpManager> httpManager);
    ~CallControlManager() override;
    CallControlManager(const CallControlManager&) = delete;
    CallControlManager& operator=(const CallControlManager&) = delete;

    // Stored in lower case; "none" until set.
    void SetSelectedDeviceType(const std::wstring& deviceType) override;
    std::wstring GetSelectedDeviceType() const override { return selectedDeviceType_; }
    // Exact names: "desktop", "mobile", "soft", "mobile_voip", "external_pbx".
    bool SupportsCallControl(const std::wstring& deviceType) const override;

    RequestStatus GetStatus(Operation operation) const;
    boost::signals2::connection ConnectStatus(Operation operation, StatusSlot slot);
    boost::signals2::connection ConnectGetRegisteredDevicesStatus(StatusSlot slot) override;
    boost::signals2::connection ConnectRegisteredDevicesChanged(std::function<void(Devices)> slot);
    boost::signals2::connection ConnectCallDetailsUpdated(std::function<void(CallDetails)> slot);
    boost::signals2::connection ConnectParkedCallsChanged(std::function<void(ParkedCalls)> slot);

    const Devices& GetRegisteredDeviceList() const override { return devices_; }
    std::wstring GetCtiCallId() const { return callDetails_.first; }
    // Every stored parked call of `userName`, in park-id order.
    std::vector<ParkedCalls::value_type> GetParkedCallsOfUser(const std::wstring& userName) const;

    // The server operations; `base` is the REST base address.
    void GetRegisteredDevices(const std::wstring& base, const std::wstring& domain,
                              const std::wstring& userId, const std::wstring& ticket) override;
    // On the selected device; nothing is sent while that device type cannot be controlled.
    void MakeCall(const std::wstring& base, const std::wstring& domain, const std::wstring& userId,
                  const std::wstring& ticket, const std::wstring& destination,
                  const std::map<std::wstring, bool>& parameters);
    void Hangup(const std::wstring& base, const std::wstring& domain, const std::wstring& userId,
                const std::wstring& ticket, const std::wstring& callId);
    void Park(const std::wstring& base, const std::wstring& domain, const std::wstring& userId,
              const std::wstring& ticket, const std::wstring& callId);
    void ResumePark(const std::wstring& base, const std::wstring& domain,
                    const std::wstring& userId, const std::wstring& ticket,
                    const RegisteredDevice& device, const std::wstring& callId);
    void GetParkedCalls(const std::wstring& base, const std::wstring& domain,
                        const std::wstring& userId, const std::wstring& ticket);
    void Transfer(const std::wstring& base, const std::wstring& domain, const std::wstring& userId,
                  const std::wstring& ticket, const std::wstring& callId,
                  const std::wstring& destination);
    void Move(const std::wstring& base, const std::wstring& domain, const std::wstring& userId,
              const std::wstring& ticket, const std::wstring& callId,
              const RegisteredDevice& device);
    void Hold(const std::wstring& base, const std::wstring& domain, const std::wstring& userId,
              const std::wstring& ticket, const std::wstring& callId);
    void ResumeHold(const std::wstring& base, const std::wstring& domain,
                    const std::wstring& userId, const std::wstring& ticket,
                    const std::wstring& callId);

    // The URL of a request: the base, "/api/call/remote/", the domain, the user id and `path`,
    // each segment percent-encoded, then the query with encoded values.
    static std::wstring BuildUrl(const std::wstring& base, const std::wstring& domain,
                                 const std::wstring& userId, const std::vector<std::wstring>& path,
                                 const std::vector<std::pair<std::wstring, std::wstring>>& query);

private:
    enum class Verb { Get, Post };
    static constexpr std::size_t kOperations = 10;

    struct Kind {
        std::shared_ptr<qmxapi::IApiRequest> request;
        RequestStatus status = RequestStatus::Idle;
        boost::signals2::signal<void(RequestStatus, const OperationResult&)> changed;
    };

    void Send(Operation operation, const std::wstring& url, Verb verb, const std::string* body);
    void OnCompleted(Operation operation, long status, long transferCode,
                     const std::shared_ptr<IHttpRequest>& http);
    void ReadReply(Operation operation, const std::string& body);
    void Finish(Operation operation, const OperationResult& result);
    Kind& KindOf(Operation operation) { return kinds_[static_cast<std::size_t>(operation)]; }

    std::shared_ptr<qmxapi::IApiRequestQueue> queue_;
    std::array<Kind, kOperations> kinds_;
    std::wstring selectedDeviceType_ = L"none";
    Devices devices_;
    CallDetails callDetails_;
    ParkedCalls parkedCalls_;
    boost::signals2::signal<void(Devices)> devicesChanged_;
    boost::signals2::signal<void(CallDetails)> callDetailsUpdated_;
    boost::signals2::signal<void(ParkedCalls)> parkedCallsChanged_;
};

}  // namespace mdl::callcontrol
