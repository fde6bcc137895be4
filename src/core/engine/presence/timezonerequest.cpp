/*
 * Runs one GET from the queue and turns its completion into a fixed sequence: Parse for a 200,
 * then Report, then the owner's done callback.
 */
#include "engine/presence/timezonerequest.h"

#include "engine/http/ihttprequest.h"
#include "engine/rest/iapirequest.h"
#include "engine/rest/iapirequestqueue.h"

namespace mdl::timezone {

namespace {

constexpr int kContactArea = 3;
constexpr long kOk = 200;
constexpr long kUnreadable = 500;

}  // namespace

TimeZoneRequest::TimeZoneRequest(qmxapi::IApiRequestQueue& queue, const std::wstring& url,
                                 Done done)
    : request_(queue.CreateRequest(url, kContactArea)), done_(std::move(done)) {
    request_->AddHeader(L"Accept", L"application/xml; charset=utf-8");
    // The owner keeps the request until it has reported, so `this` outlives the slot.
    request_->ConnectOnCompleted([this](std::shared_ptr<qmxapi::IApiRequest>&, long status, long,
                                        std::shared_ptr<IHttpRequest> http) {
        OnCompleted(status, status == kOk && http ? http->GetResponseBody() : std::string());
    });
}

TimeZoneRequest::~TimeZoneRequest() = default;

void TimeZoneRequest::Execute() { request_->Get(); }

void TimeZoneRequest::OnCompleted(long status, const std::string& body) {
    // done_ makes the owner drop its pointer, which may be the last one; self keeps this object,
    // and the callback running inside it, alive until the return. A 200 without an HTTP object
    // arrives here with an empty body.
    const auto self = shared_from_this();
    if (status == kOk && !Parse(body)) status = kUnreadable;
    Report(status);
    done_(*this);
}

}  // namespace mdl::timezone
