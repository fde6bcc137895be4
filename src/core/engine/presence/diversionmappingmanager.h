#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/account/servicemanager.h"
#include "engine/presence/idiversionmappingmanager.h"
#include "engine/presence/restexchange.h"

namespace mdl {
class IHttpManager;
class IUserTicketManager;
}  // namespace mdl

namespace mdl::qmxapi {
class IApiRequestQueue;
}

namespace mdl::diversion {

// The account's activity-diversion mappings over
// "{server}/api/activitydiversionmapping/{domain}/{user}", every path segment and query value
// escaped, the caller's ticket sent only to the server's own origins:
//   <diversion-mappings xmlns=".."><diversion-mapping activityId=".." phoneNumber=".."/>..
// Starting and stopping change nothing. One of the account's services; GUI thread.
class DiversionMappingManager final : public IDiversionMappingManager,
                                      public Network::ServiceManager {
public:
    using Connection = IDiversionMappingManager::Connection;
    static constexpr const char* kNamespace = "http://schemas.dialcraft.org/user/calls/3.4";

    DiversionMappingManager(std::weak_ptr<IHttpManager> http, const IUserTicketManager& tickets);
    ~DiversionMappingManager() override;

    const Mappings& GetMappings() const override { return mappings_; }
    Connection ConnectFetchStatus(StatusSlot slot) override;
    void FetchMappings(const std::wstring& server, const std::wstring& domain,
                       const std::wstring& userId, const std::wstring& ticket) override;
    RequestStatus GetFetchStatus() const override { return fetch_.GetStatus(); }
    Connection ConnectSetStatus(StatusSlot slot) override;
    void SetMappings(const std::wstring& server, const std::wstring& domain,
                     const std::wstring& userId, const std::wstring& ticket,
                     const Mappings& mappings) override;
    RequestStatus GetSetStatus() const override { return set_.GetStatus(); }
    Connection ConnectMappingsChanged(std::function<void(const Mappings&)> slot) override;

    // The mappings of a reply in document order, or none for a body that is not well-formed.
    static std::optional<Mappings> ParseDiversionMappingsDocument(const std::string& utf8Document);
    // The body of SetMappings; both attribute values escaped, quotes included.
    static std::string WriteDiversionMappingsDocument(const Mappings& mappings);

private:
    using Exchange = request::RestExchange<RequestStatus, OperationResult>;

    std::wstring Url(const std::wstring& server, const std::wstring& domain,
                     const std::wstring& userId, const std::wstring& ticket) const;
    bool Apply(const std::string& body);

    const IUserTicketManager& tickets_;
    std::shared_ptr<qmxapi::IApiRequestQueue> queue_;
    Mappings mappings_;
    boost::signals2::signal<void(const Mappings&)> mappingsChanged_;
    // After the queue: their requests go before it.
    Exchange fetch_{IDLE, SENT, ANSWERED};
    Exchange set_{IDLE, SENT, ANSWERED};
};

}  // namespace mdl::diversion
