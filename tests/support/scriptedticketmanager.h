#pragma once

#include <boost/signals2/signal.hpp>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/rest/iuserticketmanager.h"

namespace testsupport {

// Ticket manager whose fetches the test scripts: a fetch does what `onFetch` says (nothing
// starts when it is empty) and ends when the test calls Finish. The account it was last given
// and its force-stops are recorded. Lives on the test's thread.
class ScriptedTicketManager final : public mdl::IUserTicketManager {
public:
    std::map<int, std::wstring> tickets;
    std::wstring server;  // the origin that may carry tickets
    std::function<void()> onFetch;
    int fetches = 0;
    bool fetching = false;
    std::wstring userId, domain, ticketApiUrl;
    int forceStops = 0;
    std::wstring refusedAddress;  // what GetRefusedAddress reports

    std::wstring GetTicket(int area) override { return tickets[area]; }
    Connection ConnectOnTicketsFetched(std::function<void(long, long)> slot) override {
        return std::make_shared<boost::signals2::scoped_connection>(
            fetched_.connect(std::move(slot)));
    }
    bool IsFetching() const override { return fetching; }
    void Fetch() override {
        ++fetches;
        if (fetching || !onFetch) return;
        fetching = true;
        onFetch();
    }
    bool IsTicketDestination(const std::wstring& url) const override {
        return url.starts_with(server + L"/");
    }
    std::wstring GetRefusedAddress() const override { return refusedAddress; }
    void SetAccount(const std::wstring& user, const std::wstring& userDomain,
                    const std::wstring& url) override {
        userId = user;
        domain = userDomain;
        ticketApiUrl = url;
    }
    void ForceStop() override {
        ++forceStops;
        fetching = false;
    }
    void Finish(long status, long transferCode) {
        fetching = false;
        fetched_(status, transferCode);
    }

private:
    boost::signals2::signal<void(long, long)> fetched_;
};

}  // namespace testsupport
