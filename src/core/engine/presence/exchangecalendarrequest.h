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
class ExchangeCalendarRequest;
}

namespace exchange {

class ExchangeFreeBusyRequest;
class ExchangeWsGetAvailability;

// One person's appointments over a window from the user's Exchange server: the web service's
// detailed availability, or, once the web service has answered 404 (the HTTP manager remembers
// that for the process), a WebDAV search of the person's calendar folder. When the search is
// refused with 401 (a server that lets the user see free/busy times but not appointments), the
// free/busy times are asked a second later and the caller hears only their outcome. The window
// is in UTC and so are the items. Reports once through `onCompleted` or `onFailed`; destroying
// it ends whatever runs, the pending fallback included, without a report. GUI thread.
class ExchangeCalendarRequest {
public:
    using Completed = std::function<void(long status)>;
    using Failed = std::function<void(int transferCode, long status)>;

    static constexpr int kFallbackDelayMs = 1000;

    ExchangeCalendarRequest(mdl::IHttpAccount& account, const std::wstring& serverUrl,
                            const std::wstring& userName, const std::wstring& password,
                            const std::wstring& mailbox, const std::wstring& folder,
                            int intervalSeconds, const boost::posix_time::ptime& start,
                            const boost::posix_time::ptime& end, Completed onCompleted,
                            Failed onFailed);
    ~ExchangeCalendarRequest();
    ExchangeCalendarRequest(const ExchangeCalendarRequest&) = delete;
    ExchangeCalendarRequest& operator=(const ExchangeCalendarRequest&) = delete;

    // The mailbox's items from whichever query ran; empty before one answered.
    std::vector<CalendarItem> GetCalendarItems() const;

    // The WebDAV search's failure: a 401 starts the free/busy fallback, anything else is the
    // caller's.
    void OnWebDavStyleRequestFailed(const Completed& onCompleted, const Failed& onFailed,
                                    int transferCode, long status);

private:
    mdl::IHttpAccount& account_;
    const std::wstring serverUrl_;
    const std::wstring userName_;
    const std::wstring password_;
    const std::wstring mailbox_;
    const std::wstring folder_;
    const int intervalSeconds_;
    const boost::posix_time::ptime start_;
    const boost::posix_time::ptime end_;
    std::unique_ptr<ExchangeWsGetAvailability> webService_;
    std::unique_ptr<exchange2003::ExchangeCalendarRequest> webDav_;
    std::unique_ptr<ExchangeFreeBusyRequest> freeBusy_;
    std::unique_ptr<mdl::AsyncExec> retryTimer_;
};

}  // namespace exchange
