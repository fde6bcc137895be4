#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

namespace mdl {

// The API tickets of one account, one per API area (see ApiAreaName): what a REST request adds
// to its URL, and a fetch of new ones when the server refuses the old. Owned by the account;
// used on the GUI thread.
class IUserTicketManager {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    virtual ~IUserTicketManager() = default;

    // The ticket of `area`; "" when none is known. Never throws.
    virtual std::wstring GetTicket(int area) = 0;
    // `slot` hears the HTTP status and the transfer result code (0 after success) of every
    // finished fetch; it stays connected while a copy of the handle lives.
    virtual Connection ConnectOnTicketsFetched(
        std::function<void(long status, long transferCode)> slot) = 0;
    // True while a fetch is under way; a fetch under way always ends with one report.
    virtual bool IsFetching() const = 0;
    // Starts a fetch unless one is under way. Starts nothing (and reports nothing) when there is
    // nothing to fetch: with a device activation ticket, or without a usable ticket API address;
    // callers learn that from IsFetching.
    virtual void Fetch() = 0;
    // Whose tickets the next fetch asks for, and where.
    virtual void SetAccount(const std::wstring& userId, const std::wstring& domain,
                            const std::wstring& ticketApiUrl) = 0;
    // Drops a fetch under way without any report.
    virtual void ForceStop() = 0;
    // Whether `url` may carry this account's tickets: only the server's own https origins may.
    virtual bool IsTicketDestination(const std::wstring& url) const = 0;
    // The ticket API address the last Fetch would not send the credentials to, being outside
    // the server's own https origins; "" when the last Fetch was not refused for that.
    virtual std::wstring GetRefusedAddress() const = 0;
};

}  // namespace mdl
