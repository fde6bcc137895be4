#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/account/servicemanager.h"
#include "engine/core/idiversionmanager.h"
#include "engine/presence/restexchange.h"

namespace mdl {
class IHttpManager;
class IUserTicketManager;
}  // namespace mdl

namespace mdl::qmxapi {
class IApiRequestQueue;
}

namespace mdl::diversion {

// The account's diversion-number service over "{server}/api/diversion/{domain}/{user}": every
// path segment and query value escaped, the caller's ticket sent only to the server's own
// origins. Replies are "<diversion-number>..</diversion-number>" documents. Starting and
// stopping change nothing. One of the account's services; GUI thread.
class DiversionManager final : public IDiversionManager, public Network::ServiceManager {
public:
    using Connection = IDiversionManager::Connection;
    DiversionManager(std::weak_ptr<IHttpManager> http, const IUserTicketManager& tickets);
    ~DiversionManager() override;

    Connection ConnectFetchStatus(StatusSlot slot) override;
    RequestStatus GetFetchStatus() const override { return fetch_.GetStatus(); }
    void FetchDiversionNumber(const std::wstring& server, const std::wstring& domain,
                              const std::wstring& userId, const std::wstring& ticket) override;
    std::wstring GetDiversionNumber() const override { return number_; }
    Connection ConnectSetStatus(StatusSlot slot) override;
    RequestStatus GetSetStatus() const override { return set_.GetStatus(); }
    void SetDiversionNumber(const std::wstring& server, const std::wstring& domain,
                            const std::wstring& userId, const std::wstring& ticket,
                            const std::wstring& phoneNumber, bool activityScoped) override;
    Connection ConnectDiversionNumberChanged(
        std::function<void(std::wstring number)> slot) override;

    // The number of a reply (trimmed; empty for an empty element or another document element),
    // or none for a body that is not well-formed XML.
    static std::optional<std::wstring> ParseDiversionDocument(const std::string& utf8Document);

private:
    using Exchange = request::RestExchange<RequestStatus, OperationResult>;

    std::wstring Url(const std::wstring& server, const std::wstring& domain,
                     const std::wstring& userId) const;
    void Start(Exchange& exchange, const std::wstring& url, Exchange::Send send);
    bool Apply(const std::string& body);

    const IUserTicketManager& tickets_;
    std::shared_ptr<qmxapi::IApiRequestQueue> queue_;
    std::wstring number_;
    boost::signals2::signal<void(std::wstring)> numberChanged_;
    // After the queue: their requests go before it.
    Exchange fetch_{IDLE, SENT, ANSWERED};
    Exchange set_{IDLE, SENT, ANSWERED};
};

}  // namespace mdl::diversion
