#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

namespace mdl::diversion {

enum RequestStatus : int {
    IDLE = 0,      // nothing of this kind sent yet
    SENT = 1,      // queued, no answer yet
    ANSWERED = 2,  // completed; the result tells how
};

// {0, 0} while sent; {0, 200} after success; otherwise the transfer result and the HTTP status
// as the request layer gave them ({0, 500} for a 200 whose body does not read).
struct OperationResult {
    OperationResult(int transfer = 0, int http = 0) : transferResult(transfer), httpStatus(http) {}

    int transferResult = 0;
    int httpStatus = 0;
};

// The user's diversion number on the server: fetched, set and cleared on the callers' request
// (nothing is fetched by itself), the last answer kept. Only HTTP 200 counts as success; a
// failure keeps the number held. GUI thread.
class IDiversionManager {
public:
    using StatusSlot = std::function<void(RequestStatus, const OperationResult&)>;
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    virtual ~IDiversionManager() = default;

    virtual Connection ConnectFetchStatus(StatusSlot slot) = 0;
    virtual RequestStatus GetFetchStatus() const = 0;
    // `server` is the REST base address, `ticket` the API ticket of the area the caller chose.
    virtual void FetchDiversionNumber(const std::wstring& server, const std::wstring& domain,
                                      const std::wstring& userId, const std::wstring& ticket) = 0;
    virtual std::wstring GetDiversionNumber() const = 0;
    virtual Connection ConnectSetStatus(StatusSlot slot) = 0;
    virtual RequestStatus GetSetStatus() const = 0;
    // An empty number clears the diversion.
    virtual void SetDiversionNumber(const std::wstring& server, const std::wstring& domain,
                                    const std::wstring& userId, const std::wstring& ticket,
                                    const std::wstring& phoneNumber, bool activityScoped) = 0;
    virtual Connection ConnectDiversionNumberChanged(
        std::function<void(std::wstring number)> slot) = 0;
};

}  // namespace mdl::diversion
