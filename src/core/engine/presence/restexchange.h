#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/http/ihttprequest.h"
#include "engine/rest/iapirequest.h"
#include "engine/rest/iapirequestqueue.h"

namespace mdl::request {

// One kind of exchange of a per-user service that reports its progress through a status signal:
// (sent, {0, 0}) once the request is queued, then (answered, result) when it completes. Only
// HTTP 200 counts as success, and then only when the reply reads: `read` gets the body and
// returns false for one that does not, which is reported as {0, 500} with nothing applied.
// Any other outcome is reported as {transfer result, HTTP status}. A new request does not cancel
// one still under way: each is kept until it has reported through the same signal. The status
// is stored before the signal fires. GUI thread.
template <typename Status, typename Result>
class RestExchange {
public:
    using StatusSlot = std::function<void(Status, const Result&)>;
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;
    using Send = void (qmxapi::IApiRequest::*)();
    using Reader = std::function<bool(const std::string& body)>;

    static constexpr long kOk = 200;
    static constexpr long kUnreadable = 500;

    RestExchange(Status idle, Status sent, Status answered)
        : status_(idle), sent_(sent), answered_(answered) {}

    Connection ConnectStatus(StatusSlot slot) {
        return std::make_shared<boost::signals2::scoped_connection>(
            signal_.connect(std::move(slot)));
    }
    Status GetStatus() const { return status_; }

    // `contentType` goes with a body; no body is sent when it is empty.
    void Start(qmxapi::IApiRequestQueue& queue, const std::wstring& url, const std::wstring& accept,
               Send send, const std::wstring& contentType, const std::string& body, Reader read) {
        auto request = queue.CreateRequest(url);
        // The requests die with the exchange, so no completion outlives `this`.
        request->ConnectOnCompleted(
            [this, read = std::move(read)](std::shared_ptr<qmxapi::IApiRequest>& done, long status,
                                           long transfer, std::shared_ptr<IHttpRequest> http) {
                const auto self = done;  // kept while it reports
                std::erase(inFlight_, done);
                OnCompleted(status, transfer, http, read);
            });
        request->AddHeader(L"Accept", accept);
        if (!contentType.empty()) request->SetBody(contentType, body);
        inFlight_.push_back(request);
        (request.get()->*send)();
        Report(sent_, Result{0, 0});
    }

private:
    void OnCompleted(long status, long transfer, const std::shared_ptr<IHttpRequest>& http,
                     const Reader& read) {
        if (status != kOk) {
            Report(answered_, Result{static_cast<int>(transfer), static_cast<int>(status)});
        } else if (!read(http ? http->GetResponseBody() : std::string())) {
            Report(answered_, Result{0, static_cast<int>(kUnreadable)});
        } else {
            Report(answered_, Result{0, static_cast<int>(kOk)});
        }
    }
    void Report(Status status, const Result& result) {
        status_ = status;
        signal_(status, result);
    }

    Status status_;
    const Status sent_;
    const Status answered_;
    std::vector<std::shared_ptr<qmxapi::IApiRequest>> inFlight_;
    boost::signals2::signal<void(Status, const Result&)> signal_;
};

}  // namespace mdl::request
