#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>

#include "engine/presence/calendaritem.h"

namespace mdl {
class IHttpAccount;
class IHttpRequest;
}  // namespace mdl

namespace exchange2003 {

// The free/busy page of an Exchange 2003 server's public folders for a list of addresses:
//   GET {server}/public/?cmd=freebusy&start=..&end=..&interval={minutes}&u=SMTP:{address}..
// with the given credentials (over https only). Start and end are written as given, without a
// zone. Each address's code string becomes its busy intervals: a run of one non-free code is one
// item with that code's status. Reports once: `onCompleted` for a 2xx answer, else `onFailed`;
// destroying it first ends the exchange without a report. GUI thread.
class ExchangeFreeBusyRequest {
public:
    using Users = std::map<std::wstring, std::vector<exchange::CalendarItem>,
                           exchange::case_insensitive_less>;
    using Completed = std::function<void(long status)>;
    using Failed = std::function<void(int transferCode, long status)>;

    ExchangeFreeBusyRequest(mdl::IHttpAccount& account, const std::wstring& serverUrl,
                            const std::wstring& userName, const std::wstring& password,
                            const boost::posix_time::ptime& start,
                            const boost::posix_time::ptime& end,
                            const std::vector<std::wstring>& addresses, int intervalSeconds,
                            Completed onCompleted, Failed onFailed);
    ~ExchangeFreeBusyRequest();
    ExchangeFreeBusyRequest(const ExchangeFreeBusyRequest&) = delete;
    ExchangeFreeBusyRequest& operator=(const ExchangeFreeBusyRequest&) = delete;

    // Reads the answer afresh: every address the answer names (the first of two spellings that
    // differ only in case) with its intervals. A body that is not well-formed gives the addresses
    // read before the fault.
    Users& GetUsers();

private:
    const int intervalMinutes_;
    const boost::posix_time::ptime start_;
    const boost::posix_time::ptime end_;
    std::shared_ptr<mdl::IHttpRequest> http_;
    Users users_;
};

}  // namespace exchange2003
