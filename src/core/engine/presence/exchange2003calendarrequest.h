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
class IHttpRequest;
}  // namespace mdl

namespace exchange2003 {

// A person's appointments from the calendar folder of their Exchange 2003 mailbox:
//   SEARCH {server}/exchange/{mailbox}/{folder}/  (a WebDAV SQL query, "text/xml")
// for the appointments that meet the window, with the given credentials (over https only).
// The window is written as given, in UTC, and the items' times stay in UTC. Mailbox and folder
// usually come from another user's presence document: a quote, "/" or control character in
// either is refused before anything is sent (they are spliced into the query's scope), and the
// refusal reports `kRefusedName` with status 0. Reports once: `onCompleted` for a 2xx answer,
// whose items are read before it is called, else `onFailed`; destroying it first ends the
// exchange without a report. GUI thread.
class ExchangeCalendarRequest {
public:
    using Completed = std::function<void(long status)>;
    using Failed = std::function<void(int transferCode, long status)>;

    // The transfer code of a refused mailbox or folder (the transfer library's malformed URL).
    static constexpr int kRefusedName = 3;

    ExchangeCalendarRequest(mdl::IHttpAccount& account, const std::wstring& serverUrl,
                            const std::wstring& userName, const std::wstring& password,
                            const std::wstring& mailbox, const std::wstring& folder,
                            const boost::posix_time::ptime& start,
                            const boost::posix_time::ptime& end, Completed onCompleted,
                            Failed onFailed);
    ~ExchangeCalendarRequest();
    ExchangeCalendarRequest(const ExchangeCalendarRequest&) = delete;
    ExchangeCalendarRequest& operator=(const ExchangeCalendarRequest&) = delete;

    // Replaces the items by those of the answer that carry a start, an end and a known busy
    // status; a private one reads "Private Appointment". A body that is not well-formed gives
    // the items read before the fault.
    void ParseCalendarItems();
    const std::vector<exchange::CalendarItem>& GetCalendarItems() const { return items_; }

    // Whether `name` may stand in the query's scope and the URL's path.
    static bool IsAcceptableName(const std::wstring& name);
    // The WebDAV SQL query for `mailbox`'s `folder` over the window.
    static std::wstring Query(const std::wstring& mailbox, const std::wstring& folder,
                              const boost::posix_time::ptime& start,
                              const boost::posix_time::ptime& end);
    // The SEARCH body carrying `query`.
    static std::string RequestBody(const std::wstring& query);

private:
    std::shared_ptr<mdl::IHttpRequest> http_;
    std::unique_ptr<mdl::AsyncExec> refusal_;
    std::vector<exchange::CalendarItem> items_;
};

}  // namespace exchange2003
