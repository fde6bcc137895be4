/*
 * Gets one mailbox's calendar items by choosing between server interfaces and hiding the choice
 * from the caller. The constructor starts either the web service or a WebDAV search, depending on
 * the HTTP manager's switch; a search refused with 401 is replaced, after a delay, by a free/busy
 * request. At most one of the three request members is set at a time, and GetCalendarItems reads
 * from that one. The constructor's arguments are copied into members because the fallback needs
 * them after it has returned.
 */
#include "engine/presence/exchangecalendarrequest.h"

#include "engine/http/httpmanager.h"
#include "engine/http/ihttpaccount.h"
#include "engine/presence/exchange2003calendarrequest.h"
#include "engine/presence/exchangefreebusyrequest.h"
#include "engine/presence/exchangewsgetavailability.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"

namespace exchange {

namespace {

orlisk::LogChannel g_channel(L"presence");

constexpr int kDetailed = 0;
constexpr long kNoAppointmentsAllowed = 401;

}  // namespace

ExchangeCalendarRequest::ExchangeCalendarRequest(
    mdl::IHttpAccount& account, const std::wstring& serverUrl, const std::wstring& userName,
    const std::wstring& password, const std::wstring& mailbox, const std::wstring& folder,
    int intervalSeconds, const boost::posix_time::ptime& start, const boost::posix_time::ptime& end,
    Completed onCompleted, Failed onFailed)
    : account_(account),
      serverUrl_(serverUrl),
      userName_(userName),
      password_(password),
      mailbox_(mailbox),
      folder_(folder),
      intervalSeconds_(intervalSeconds),
      start_(start),
      end_(end) {
    const auto http = account_.GetHttpManager();
    // Without an HTTP manager there is no switch to consult, and the web service is taken.
    if (!http || http->IsWebServiceEnabled()) {
        // The caller's callbacks go in directly, so this class adds no fallback to a web-service
        // failure.
        webService_ = std::make_unique<ExchangeWsGetAvailability>(
            account_, serverUrl_, userName_, password_, start_, end_,
            std::vector<std::wstring>{mailbox_}, kDetailed, intervalSeconds_,
            std::move(onCompleted), std::move(onFailed));
        return;
    }
    // The search lives in this object, so `this` outlives its callbacks.
    webDav_ = std::make_unique<exchange2003::ExchangeCalendarRequest>(
        account_, serverUrl_, userName_, password_, mailbox_, folder_, start_, end_, onCompleted,
        [this, onCompleted, onFailed](int transferCode, long status) {
            // The lambda carries both callbacks, since a fallback may still end in success and
            // then needs `onCompleted`.
            OnWebDavStyleRequestFailed(onCompleted, onFailed, transferCode, status);
        });
}

ExchangeCalendarRequest::~ExchangeCalendarRequest() = default;

std::vector<CalendarItem> ExchangeCalendarRequest::GetCalendarItems() const {
    CalendarUsers users;
    if (webService_) {
        users = webService_->GetUsers();
    } else if (webDav_) {
        // The search covers a single mailbox, so its list is the answer as it stands. The other
        // two routes return a map by address, which is looked up below.
        return webDav_->GetCalendarItems();
    } else if (freeBusy_) {
        users = freeBusy_->GetUsers();
    }
    // Empty as well when the answer has no entry for `mailbox_`, so an empty list doesn't prove
    // that the person is free.
    const auto found = users.find(mailbox_);
    return found == users.end() ? std::vector<CalendarItem>() : found->second;
}

void ExchangeCalendarRequest::OnWebDavStyleRequestFailed(const Completed& onCompleted,
                                                         const Failed& onFailed, int transferCode,
                                                         long status) {
    ORLISK_LOG(g_channel, orlisk::sev::warning)
        << L"CalendarPopup::OnCalendarFailure. Response=" << status;
    // Runs inside the search's own report, which lets its request go.
    webDav_.reset();
    // A refused mailbox or folder arrives here too, with status 0, and goes to the caller with its
    // transfer code unchanged.
    if (status != kNoAppointmentsAllowed) {
        if (onFailed) onFailed(transferCode, status);
        return;
    }
    // The callbacks are captured by value because the timer fires long after this call's reference
    // parameters are gone. Until then no request member is set and GetCalendarItems returns an
    // empty list.
    retryTimer_ = std::make_unique<mdl::AsyncExec>(
        [this, onCompleted, onFailed] {
            // This request picks its own route from the same switch; with the web service still
            // disabled it goes straight to the Exchange 2003 page.
            freeBusy_ = std::make_unique<ExchangeFreeBusyRequest>(
                account_, serverUrl_, userName_, password_, start_, end_,
                std::vector<std::wstring>{mailbox_}, intervalSeconds_, onCompleted, onFailed);
        },
        kFallbackDelayMs, true);
}

}  // namespace exchange
