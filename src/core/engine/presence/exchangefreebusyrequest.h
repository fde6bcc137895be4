#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>

#include "engine/presence/calendaritem.h"

namespace mdl {
class AsyncExec;
class IHttpAccount;
}  // namespace mdl

namespace exchange2003 {
class ExchangeFreeBusyRequest;
}

namespace exchange {

class ExchangeWsGetAvailability;

// Free/busy of a list of people from the user's Exchange server: the web service's merged view,
// or, once the web service has answered 404 (the HTTP manager remembers that for the process),
// the Exchange 2003 free/busy page. After a 404 the page is asked a second later, and the caller
// hears only the page's outcome. Reports once through `onCompleted` or `onFailed`; destroying
// it ends whatever runs, the pending switch included, without a report. GUI thread.
class ExchangeFreeBusyRequest {
public:
    using Completed = std::function<void(long status)>;
    using Failed = std::function<void(int transferCode, long status)>;

    static constexpr long kSwitchDelayMs = 1000;

    ExchangeFreeBusyRequest(mdl::IHttpAccount& account, const std::wstring& serverUrl,
                            const std::wstring& userName, const std::wstring& password,
                            const boost::posix_time::ptime& start,
                            const boost::posix_time::ptime& end,
                            const std::vector<std::wstring>& addresses, int intervalSeconds,
                            Completed onCompleted, Failed onFailed);
    ~ExchangeFreeBusyRequest();
    ExchangeFreeBusyRequest(const ExchangeFreeBusyRequest&) = delete;
    ExchangeFreeBusyRequest& operator=(const ExchangeFreeBusyRequest&) = delete;

    // The answer of whichever route ran; empty before one did.
    CalendarUsers GetUsers() const;

private:
    void OnWebServiceRequestFailed(const Completed& onCompleted, const Failed& onFailed,
                                   int transferCode, long status);
    void StartExchange2003(Completed onCompleted, Failed onFailed);

    mdl::IHttpAccount& account_;
    const std::wstring serverUrl_;
    const std::wstring userName_;
    const std::wstring password_;
    const std::vector<std::wstring> addresses_;
    const int intervalSeconds_;
    const boost::posix_time::ptime start_;
    const boost::posix_time::ptime end_;
    std::unique_ptr<ExchangeWsGetAvailability> webService_;
    std::unique_ptr<exchange2003::ExchangeFreeBusyRequest> exchange2003_;
    std::unique_ptr<mdl::AsyncExec> switchTimer_;
};

}  // namespace exchange
