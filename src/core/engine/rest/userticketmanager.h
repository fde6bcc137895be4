#pragma once

#include <memory>
#include <string>

#include "engine/core/iservice.h"
#include "engine/rest/iuserticketmanager.h"

namespace mdl {

class HttpManager;
class ISettingsManager;
class ServerOrigins;
class UserTicketRequest;

// The account's API tickets: fetched from the server's ticket API with the ticket credential,
// kept in the settings store under "/configuration/tickets/<area name>", handed to REST requests,
// and renewed when they ask. With a device activation ticket that one ticket serves every area
// and nothing is fetched. The credential and the password go only to the server's own https
// origins. Owned by the account (one per account); lives on the GUI thread.
class UserTicketManager final : public IUserTicketManager, public IService {
public:
    using Connection = IUserTicketManager::Connection;  // the same type as IService's

    // `settings` and `origins` must outlive the manager.
    UserTicketManager(std::weak_ptr<HttpManager> httpManager, ISettingsManager& settings,
                      const ServerOrigins& origins);
    ~UserTicketManager() override;
    UserTicketManager(const UserTicketManager&) = delete;
    UserTicketManager& operator=(const UserTicketManager&) = delete;

    // The account whose tickets the next fetch asks for, and the ticket API's base address, from
    // the provisioned configuration.
    void SetAccount(const std::wstring& userId, const std::wstring& domain,
                    const std::wstring& ticketApiUrl) override;

    std::wstring GetTicket(int area) override;
    Connection ConnectOnTicketsFetched(
        std::function<void(long status, long transferCode)> slot) override;
    bool IsFetching() const override;
    void Fetch() override;
    bool IsTicketDestination(const std::wstring& url) const override;
    std::wstring GetRefusedAddress() const override { return refusedAddress_; }

    // The started flag has no effect on fetches and lookups.
    void Start() override { started_ = true; }
    void Stop() override { started_ = false; }
    bool IsStarted() const override { return started_; }
    // Drops a fetch under way without a report.
    void ForceStop() override;
    // Stops at once: returns an empty handle.
    Connection ConnectOnStopped(std::function<void()> slot) override;

    // The transfer code reported when the ticket API answered 2xx with a body that is no ticket
    // document (libcurl's "weird server reply").
    static constexpr long kBadTicketDocumentCode = 8;

private:
    struct Signals;

    std::wstring TicketAddress() const;
    void OnFetchSucceeded(long status);
    void OnFetchFailed(int transferCode, long status);
    void Report(long status, long transferCode);
    void StoreTicket(const std::wstring& api, const std::wstring& token);

    std::weak_ptr<HttpManager> httpManager_;
    ISettingsManager& settings_;
    const ServerOrigins& origins_;
    std::unique_ptr<UserTicketRequest> fetch_;
    std::shared_ptr<Signals> signals_;
    Connection serverChanged_;
    std::wstring userId_;
    std::wstring domain_;
    std::wstring ticketApiUrl_;
    std::wstring refusedAddress_;
    bool started_ = false;
};

}  // namespace mdl
