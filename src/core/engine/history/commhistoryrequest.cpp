/*
 * Wraps one API queue request and sorts its outcome into a success or a failure callback. The
 * constructor creates the request and subscribes to its completion before Get, Put or Delete can
 * send it. On completion the body is parsed into document_ before the success callback runs, so
 * that callback can already read it.
 */
#include "engine/history/commhistoryrequest.h"

#include "engine/history/parsehistorydocument.h"
#include "engine/http/ihttprequest.h"
#include "engine/rest/iapirequest.h"
#include "engine/rest/iapirequestqueue.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "xml/parseexception.h"

namespace mdl {

namespace {
orlisk::LogChannel g_channel(L"history");
constexpr int kCommunicationLogArea = 2;
constexpr long kOk = 200;
}  // namespace

CommHistoryRequest::CommHistoryRequest(qmxapi::IApiRequestQueue& queue, const std::wstring& address,
                                       SuccessCallback onSuccess, FailureCallback onFailure)
    : document_(std::make_shared<commhist::HistoryDocument>()),
      request_(queue.CreateRequest(address, kCommunicationLogArea)),
      onSuccess_(std::move(onSuccess)),
      onFailure_(std::move(onFailure)) {
    request_->AddHeader(L"Accept", L"application/xml; charset=utf-8");
    completed_ = request_->ConnectOnCompleted(
        [this](std::shared_ptr<qmxapi::IApiRequest>&, long status, long transferCode,
               std::shared_ptr<IHttpRequest> http) { OnCompleted(status, transferCode, http); });
}

CommHistoryRequest::~CommHistoryRequest() {
    // Disconnected before the removal, because the slot holds a bare this: a completion raised
    // while leaving the queue must not reach a half-destroyed object.
    completed_.disconnect();
    if (request_) request_->RemoveFromQueue();
}

void CommHistoryRequest::Get() { request_->Get(); }
void CommHistoryRequest::Put() { request_->Put(); }
void CommHistoryRequest::Delete() { request_->Delete(); }

void CommHistoryRequest::OnCompleted(long status, long transferCode,
                                     const std::shared_ptr<IHttpRequest>& http) {
    // The owner may delete this request from inside a callback: call copies.
    const auto onFailure = onFailure_;
    // A 200 without an HTTP object also fails, as there is no body to parse; a 404 with transfer
    // code 0 arrives as (0, 404).
    if (status != kOk || !http) {
        onFailure(static_cast<int>(transferCode), status);
        return;
    }
    try {
        document_ = commhist::ParseHistoryDocument(http->GetResponseBody());
    } catch (const XMLSAX::ParseException& e) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << "CommHistoryRequest::OnCompleted, Got SAXException: " << e.what() << ".";
        document_ = std::make_shared<commhist::HistoryDocument>();
        // The status is still 200 here, so an unreadable reply arrives as (0, 200).
        onFailure(0, status);
        return;
    }
    const auto onSuccess = onSuccess_;
    // Touch no member after this call.
    onSuccess(status);
}

}  // namespace mdl
