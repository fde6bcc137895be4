/*
 * Fetches free/busy data for a list of addresses, by web service or, where that is disabled, from
 * the Exchange 2003 page. The constructor picks the route from the HTTP manager's switch. A 404
 * from the web service turns that switch off and schedules the change to the other route, which
 * StartExchange2003 begins; other failures go to the caller. The arguments are kept as members so
 * that the second request can repeat the first one's question.
 */
#include "engine/presence/exchangefreebusyrequest.h"

#include "engine/http/httpmanager.h"
#include "engine/http/ihttpaccount.h"
#include "engine/presence/exchange2003freebusyrequest.h"
#include "engine/presence/exchangewsgetavailability.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"

namespace exchange {

namespace {

orlisk::LogChannel g_channel(L"presence");

constexpr int kMergedOnly = 1;
constexpr long kNoWebService = 404;

}  // namespace

ExchangeFreeBusyRequest::ExchangeFreeBusyRequest(
    mdl::IHttpAccount& account, const std::wstring& serverUrl, const std::wstring& userName,
    const std::wstring& password, const boost::posix_time::ptime& start,
    const boost::posix_time::ptime& end, const std::vector<std::wstring>& addresses,
    int intervalSeconds, Completed onCompleted, Failed onFailed)
    : account_(account),
      serverUrl_(serverUrl),
      userName_(userName),
      password_(password),
      addresses_(addresses),
      intervalSeconds_(intervalSeconds),
      start_(start),
      end_(end) {
    const auto http = account_.GetHttpManager();
    // A null manager counts as enabled here, so the older page is used only when a manager says
    // so.
    if (http && !http->IsWebServiceEnabled()) {
        StartExchange2003(std::move(onCompleted), std::move(onFailed));
        return;
    }
    // The request lives in this object, so `this` outlives its callbacks.
    webService_ = std::make_unique<ExchangeWsGetAvailability>(
        account_, serverUrl_, userName_, password_, start_, end_, addresses_, kMergedOnly,
        intervalSeconds_, onCompleted,
        [this, onCompleted, onFailed](int transferCode, long status) {
            // Web-service failures pass through here first, so that the caller doesn't hear of a
            // 404 that is about to be retried.
            OnWebServiceRequestFailed(onCompleted, onFailed, transferCode, status);
        });
}

ExchangeFreeBusyRequest::~ExchangeFreeBusyRequest() = default;

CalendarUsers ExchangeFreeBusyRequest::GetUsers() const {
    // The web service is asked first whenever it exists, which is why the switch has to drop it
    // before the page's answer can be seen.
    if (webService_) return webService_->GetUsers();
    if (exchange2003_) return exchange2003_->GetUsers();
    return {};
}

void ExchangeFreeBusyRequest::OnWebServiceRequestFailed(const Completed& onCompleted,
                                                        const Failed& onFailed, int transferCode,
                                                        long status) {
    ORLISK_LOG(g_channel, orlisk::sev::warning)
        << L"ExchangeFreeBusyRequest::OnWebServiceRequestFailed, Failed WebService request: "
           L"curlCode="
        << transferCode << L", responseCode=" << status;
    // Only a 404 says that the service isn't there. With another status, or a transfer that failed
    // before one came, the switch stays on and the caller decides.
    if (status != kNoWebService) {
        if (onFailed) onFailed(transferCode, status);
        return;
    }
    // Turned off at once, not when the timer fires, so requests constructed during the delay
    // already skip the web service.
    if (const auto http = account_.GetHttpManager()) http->DisableWebService();
    // Not here: this runs inside the web-service request's own report.
    switchTimer_ = std::make_unique<mdl::AsyncExec>(
        [this, onCompleted, onFailed] {
            // Dropped before the new request starts; left in place, it would keep answering
            // GetUsers in place of `exchange2003_`. The lambda has its own copies of the
            // callbacks, so they survive the request that held the others.
            webService_.reset();
            StartExchange2003(onCompleted, onFailed);
        },
        kSwitchDelayMs, true);
}

// Used both by the constructor and by the timer. The callbacks go straight to the new request, so
// its failure is final and reaches the caller.
void ExchangeFreeBusyRequest::StartExchange2003(Completed onCompleted, Failed onFailed) {
    exchange2003_ = std::make_unique<exchange2003::ExchangeFreeBusyRequest>(
        account_, serverUrl_, userName_, password_, start_, end_, addresses_, intervalSeconds_,
        std::move(onCompleted), std::move(onFailed));
}

}  // namespace exchange
