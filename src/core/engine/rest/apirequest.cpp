#include "engine/rest/apirequest.h"

#include <boost/signals2/signal.hpp>

#include "engine/http/ihttpmanager.h"
#include "engine/http/urlmasking.h"
#include "engine/rest/apirequestqueue.h"
#include "engine/rest/iuserticketmanager.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/urlescape.h"
#include "orliskutils/urlquery.h"
#include "platform/asyncexec.h"

namespace mdl::qmxapi {

namespace {

orlisk::LogChannel g_channel(L"engine");

constexpr long kForbidden = 403;
// A 403 is retried while fewer than this many attempts were counted; each delayed retry counts
// two (scheduling and firing), so a request gets one retry, 2^1 * 5000 ms after its first 403.
constexpr int kMaxAttempts = 3;
constexpr int kRetryBaseMs = 5000;
// Transfer code of a request that could not be sent because the HTTP manager is gone
// (libcurl's "failed initialization").
constexpr long kNoHttpManagerCode = 2;

}  // namespace

struct ApiRequest::Signals {
    boost::signals2::signal<void(std::shared_ptr<IApiRequest>&, long, long,
                                 std::shared_ptr<IHttpRequest>)>
        completed;
};

ApiRequest::ApiRequest(std::weak_ptr<ApiRequestQueue> queue,
                       std::weak_ptr<IHttpManager> httpManager, IUserTicketManager* tickets,
                       std::wstring url, int area)
    : queue_(std::move(queue)),
      httpManager_(std::move(httpManager)),
      tickets_(tickets),
      url_(std::move(url)),
      area_(area),
      signals_(std::make_shared<Signals>()) {
    if (tickets_) {
        ticketsConnection_ = tickets_->ConnectOnTicketsFetched(
            [this](long status, long transferCode) { OnTicketsFetched(status, transferCode); });
    }
}

ApiRequest::~ApiRequest() {
    // Lets the queue go on when a running request is dropped; nothing is reported for it.
    LeaveQueue();
}

void ApiRequest::SetBody(const std::wstring& contentType, const std::string& body) {
    body_ = body;
    AddHeader(L"Content-Type", contentType);
}

void ApiRequest::SetBody(const std::wstring& contentType, const std::wstring& body) {
    SetBody(contentType, orlisk::ToNarrowString(body));
}

void ApiRequest::AddHeader(const std::wstring& name, const std::wstring& value) {
    headers_.push_back(name + L": " + value);
}

void ApiRequest::Get() { Start(L"GET"); }
void ApiRequest::Put() { Start(L"PUT"); }
void ApiRequest::Post() { Start(L"POST"); }
void ApiRequest::Delete() { Start(L"DELETE"); }

void ApiRequest::Start(const wchar_t* method) {
    method_ = method;
    auto queue = queue_.lock();
    if (!queue) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << "ApiRequest: queue is gone, not sent: " << MaskUrlSecrets(url_);
        return;
    }
    queue->Enqueue(shared_from_this());
}

boost::signals2::connection ApiRequest::ConnectOnCompleted(CompletedSlot slot) {
    return signals_->completed.connect(std::move(slot));
}

void ApiRequest::RemoveFromQueue() { LeaveQueue(); }

void ApiRequest::SetUserData(std::any value) { userData_ = std::move(value); }

std::any ApiRequest::GetUserData() const { return userData_; }

std::wstring ApiRequest::UrlToSend() const {
    if (!tickets_) return url_;
    orlisk::UrlQuery query(url_);
    if (query.HasParameter(L"t")) return url_;
    if (!tickets_->IsTicketDestination(url_)) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << "ApiRequest: no ticket for a foreign origin: " << MaskUrlSecrets(url_);
        return url_;
    }
    query.AddParameter(L"t", orlisk::UrlEscape(tickets_->GetTicket(area_), true));
    return query.ToString();
}

void ApiRequest::Execute() {
    if (method_.empty()) {
        ORLISK_LOG(g_channel, orlisk::sev::debug)
            << "ApiRequest: no method, nothing sent: " << MaskUrlSecrets(url_);
        return;
    }
    auto manager = httpManager_.lock();
    if (!manager) {
        ORLISK_LOG(g_channel, orlisk::sev::error)
            << "ApiRequest: no HTTP manager: " << MaskUrlSecrets(url_);
        Finish(0, kNoHttpManagerCode);
        return;
    }
    auto http = manager->CreateRequest(UrlToSend());
    http->SetRequestBody(body_);
    successConnection_ = std::make_shared<boost::signals2::scoped_connection>(
        http->ConnectOnSuccess([this](long status) { OnSuccess(status); }));
    failureConnection_ =
        std::make_shared<boost::signals2::scoped_connection>(http->ConnectOnFailure(
            [this](int transferCode, long status) { OnFailure(transferCode, status); }));
    for (const auto& line : headers_) http->AddHeader(line);
    httpRequest_ = http;
    if (orlisk::EqualsNoCase(L"GET", method_)) {
        http->Get();
    } else if (orlisk::EqualsNoCase(L"PUT", method_)) {
        http->Put();
    } else if (orlisk::EqualsNoCase(L"DELETE", method_)) {
        http->Delete();
    } else if (orlisk::EqualsNoCase(L"POST", method_)) {
        http->Post();
    }
}

void ApiRequest::OnSuccess(long status) {
    auto self = shared_from_this();  // listeners may release the request
    Finish(status, 0);
}

void ApiRequest::OnFailure(int transferCode, long status) {
    auto self = shared_from_this();
    if (status == kForbidden && (ScheduleRetry() || AwaitTickets())) return;
    Finish(status, transferCode);
}

bool ApiRequest::ScheduleRetry() {
    if (retryTimer_) return true;
    if (++attempts_ >= kMaxAttempts) return false;
    const int delayMs = (1 << attempts_) * kRetryBaseMs;
    ORLISK_LOG(g_channel, orlisk::sev::info)
        << "ApiRequest: 403, retry in " << delayMs << " ms: " << MaskUrlSecrets(url_);
    retryTimer_ = std::make_unique<AsyncExec>([this] { OnRetryDue(); }, delayMs, true);
    return true;
}

void ApiRequest::OnRetryDue() {
    retryTimer_.reset();
    ++attempts_;
    Execute();
}

// Asks for new tickets once per request life. False when that chance is used up or no fetch
// starts (a device activation ticket needs none): the 403 then stands and is reported at once,
// so that the queue behind the request does not wait for a report that never comes.
bool ApiRequest::AwaitTickets() {
    if (!tickets_ || ticketFetchUsed_) return false;
    ticketFetchUsed_ = true;
    waitingForTickets_ = true;
    tickets_->Fetch();
    if (!waitingForTickets_ || tickets_->IsFetching()) return true;
    waitingForTickets_ = false;
    ORLISK_LOG(g_channel, orlisk::sev::info)
        << "ApiRequest: 403 and no ticket fetch: " << MaskUrlSecrets(url_);
    return false;
}

// Only a request waiting for tickets runs again: one that completed has been reported, and
// sending a POST, PUT or DELETE twice could repeat what it did on the server.
void ApiRequest::OnTicketsFetched(long status, long transferCode) {
    if (!waitingForTickets_) return;
    waitingForTickets_ = false;
    auto self = shared_from_this();
    if (transferCode == 0 && status / 100 == 2) {
        attempts_ = 0;
        retryTimer_.reset();
        Execute();
        return;
    }
    Finish(status, transferCode);
}

void ApiRequest::LeaveQueue() {
    if (auto queue = queue_.lock()) queue->Remove(this);
}

void ApiRequest::Finish(long status, long transferCode) {
    LeaveQueue();
    std::shared_ptr<IApiRequest> self = shared_from_this();
    const auto http = httpRequest_;
    const auto signals = signals_;
    try {
        signals->completed(self, status, transferCode, http);
    } catch (...) {
        ORLISK_LOG(g_channel, orlisk::sev::error)
            << "Unhandled exception in ApiRequest: " << MaskUrlSecrets(url_)
            << "\nBody: " << (http ? http->GetResponseBody() : "");
    }
}

}  // namespace mdl::qmxapi
