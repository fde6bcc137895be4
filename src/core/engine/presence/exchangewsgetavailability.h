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

namespace exchange {

// The Exchange web service's availability of a list of people over a window:
//   POST {server}/EWS/Exchange.asmx  (SOAP GetUserAvailability)
// with the given credentials (over https only), the computer's time zone rules, the window
// (given in UTC) written in that zone, and either the merged view (one code per interval) or the
// detailed one (the events, whose times the server writes in the declared zone). Every item
// reaches the owner in UTC. Answers are matched to people by position. Reports once: `onCompleted`
// for a 2xx answer, else `onFailed`; destroying it first ends the exchange without a report. GUI
// thread.
class ExchangeWsGetAvailability {
public:
    using Completed = std::function<void(long status)>;
    using Failed = std::function<void(int transferCode, long status)>;

    // `kind` not 0 asks for the merged view only.
    ExchangeWsGetAvailability(mdl::IHttpAccount& account, const std::wstring& serverUrl,
                              const std::wstring& userName, const std::wstring& password,
                              const boost::posix_time::ptime& start,
                              const boost::posix_time::ptime& end,
                              const std::vector<std::wstring>& people, int kind,
                              int intervalSeconds, Completed onCompleted, Failed onFailed);
    ~ExchangeWsGetAvailability();
    ExchangeWsGetAvailability(const ExchangeWsGetAvailability&) = delete;
    ExchangeWsGetAvailability& operator=(const ExchangeWsGetAvailability&) = delete;

    // Reads the answer afresh: each person an answer covers, with the events of the detailed
    // view (those with a readable start, end and busy type) or else the runs of the merged codes.
    // A body that is not well-formed gives what was read before the fault.
    CalendarUsers& GetUsers();
    // Files the items of the answer at `index` under that person; the first answer for an
    // address stays.
    void AddCalendarItemsForResponse(std::size_t index, std::vector<CalendarItem> items);

    // The SOAP request body.
    static std::string RequestBody(const boost::posix_time::ptime& start,
                                   const boost::posix_time::ptime& end,
                                   const std::vector<std::wstring>& people, bool mergedOnly,
                                   int intervalMinutes);

private:
    const std::vector<std::wstring> people_;
    const boost::posix_time::ptime start_;
    const int intervalMinutes_;
    std::shared_ptr<mdl::IHttpRequest> http_;
    CalendarUsers users_;
};

}  // namespace exchange
