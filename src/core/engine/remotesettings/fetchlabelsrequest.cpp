/*
 * Runs one label download: the constructor builds the request and hooks its completion, Connect
 * attaches the receiver, and Execute sends the GET. Completion has the manager parse and keep a
 * 2xx body, emits the result and then takes the request out of the manager's list.
 */
#include "engine/remotesettings/fetchlabelsrequest.h"

#include "engine/http/ihttprequest.h"
#include "engine/remotesettings/phonelabelmanager.h"
#include "engine/rest/iapirequest.h"
#include "engine/rest/iapirequestqueue.h"

namespace mdl::labels {

namespace {

constexpr int kContactArea = 3;

}  // namespace

FetchLabelsRequest::FetchLabelsRequest(PhoneLabelManager& manager, const std::wstring& url)
    : manager_(manager), request_(manager.GetQueue().CreateRequest(url, kContactArea)) {
    // The request lives in the manager's list until it delivers, so `this` outlives the slot.
    request_->ConnectOnCompleted(
        [this](std::shared_ptr<qmxapi::IApiRequest>&, long status, long,
               std::shared_ptr<IHttpRequest> httpRequest) { OnCompleted(status, httpRequest); });
    request_->AddHeader(L"Accept", L"application/xml; charset=utf-8");
}

void FetchLabelsRequest::Execute() { request_->Get(); }

IPhoneLabelManager::Connection FetchLabelsRequest::Connect(IPhoneLabelManager::FetchSlot slot) {
    return std::make_shared<boost::signals2::scoped_connection>(result_.connect(std::move(slot)));
}

void FetchLabelsRequest::OnCompleted(long status,
                                     const std::shared_ptr<IHttpRequest>& httpRequest) {
    // Keeps this object alive until the method returns, since RemoveRequest may drop the last
    // other reference.
    const auto self = shared_from_this();
    IPhoneLabelManager::Labels labels;
    // Any other status is delivered with an empty list.
    if (status >= 200 && status <= 299)
        labels =
            manager_.ParseXml(httpRequest ? httpRequest->GetResponseBody() : std::string(), true);
    result_(status, labels);
    manager_.RemoveRequest(this);
}

}  // namespace mdl::labels
