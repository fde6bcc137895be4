#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/account/servicemanager.h"
#include "engine/core/icallroutingmanager.h"
#include "engine/presence/restexchange.h"

namespace mdl {
class IHttpManager;
class IUserTicketManager;
}  // namespace mdl

namespace mdl::qmxapi {
class IApiRequestQueue;
}

namespace mdl::callrouting {

// The account's outbound call routing over "{server}/api/user/line/{domain}/{user}" (the
// targets) and ".../status" (the current one), in JSON; every path segment and query value
// escaped, the caller's ticket sent only to the server's own origins. A reply that does not
// read in full changes nothing. Starting and stopping change nothing. GUI thread.
class CallRoutingManager final : public ICallRoutingManager, public Network::ServiceManager {
public:
    using Connection = ICallRoutingManager::Connection;
    CallRoutingManager(std::weak_ptr<IHttpManager> http, const IUserTicketManager& tickets);
    ~CallRoutingManager() override;

    Connection ConnectCallRoutingTargetsStatus(StatusSlot slot) override;
    Connection ConnectCallRoutingTargetsChanged(std::function<void(const Entries&)> slot) override;
    RequestStatus GetCallRoutingTargetsStatus() const override { return targets_.GetStatus(); }
    void FetchCallRoutingTargets(const std::wstring& server, const std::wstring& domain,
                                 const std::wstring& userId, const std::wstring& ticket) override;
    const Entries& GetCallRoutingTargets() const override { return targetList_; }
    Connection ConnectCurrentCallRoutingStatus(StatusSlot slot) override;
    Connection ConnectCurrentCallRoutingChanged(std::function<void(const EntryPtr&)> slot) override;
    RequestStatus GetCurrentCallRoutingStatus() const override { return current_.GetStatus(); }
    EntryPtr GetCurrentCallRouting() const override { return currentEntry_; }
    void FetchCurrentCallRouting(const std::wstring& server, const std::wstring& domain,
                                 const std::wstring& userId, const std::wstring& ticket) override;
    Connection ConnectSetCurrentCallRoutingStatus(StatusSlot slot) override;
    RequestStatus GetSetCurrentCallRoutingStatus() const override { return set_.GetStatus(); }
    void SetCurrentCallRouting(const std::wstring& server, const std::wstring& domain,
                               const std::wstring& userId, const std::wstring& ticket,
                               const EntryPtr& entry) override;

    // The targets of a line reply ({"line": [..]}, every element with all five members), or
    // none when any of it does not read.
    static std::optional<Entries> ParseCallRoutingTargetsJSON(const std::string& utf8Json);
    // The current target of a status reply (name, number, type, groupId), marked active; none
    // when it does not read.
    static EntryPtr ParseCurrentCallRoutingJSON(const std::string& utf8Json);

private:
    using Exchange = request::RestExchange<RequestStatus, OperationResult>;

    std::wstring Url(const std::wstring& server, const std::wstring& domain,
                     const std::wstring& userId, const std::wstring& ticket, bool status) const;
    bool ApplyTargets(const std::string& body);
    bool ApplyCurrent(const std::string& body);

    const IUserTicketManager& tickets_;
    std::shared_ptr<qmxapi::IApiRequestQueue> queue_;
    Entries targetList_;
    EntryPtr currentEntry_;
    boost::signals2::signal<void(const Entries&)> targetsChanged_;
    boost::signals2::signal<void(const EntryPtr&)> currentChanged_;
    // After the queue: their requests go before it.
    Exchange targets_{REQUEST_IDLE, REQUEST_PENDING, REQUEST_COMPLETED};
    Exchange current_{REQUEST_IDLE, REQUEST_PENDING, REQUEST_COMPLETED};
    Exchange set_{REQUEST_IDLE, REQUEST_PENDING, REQUEST_COMPLETED};
};

std::shared_ptr<CallRoutingManager> CreateCallRoutingManager(std::weak_ptr<IHttpManager> http,
                                                             const IUserTicketManager& tickets);

}  // namespace mdl::callrouting
