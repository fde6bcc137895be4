#include "engine/rest/apirequestqueue.h"

#include "engine/rest/apirequest.h"

namespace mdl::qmxapi {

ApiRequestQueue::ApiRequestQueue(std::weak_ptr<IHttpManager> httpManager,
                                 IUserTicketManager* tickets)
    : httpManager_(std::move(httpManager)), tickets_(tickets) {}

std::shared_ptr<IApiRequest> ApiRequestQueue::CreateRequest(const std::wstring& url) {
    return Create(url, 0, nullptr);
}

std::shared_ptr<IApiRequest> ApiRequestQueue::CreateRequest(const std::wstring& url, int area) {
    return Create(url, area, tickets_);
}

std::shared_ptr<IApiRequest> ApiRequestQueue::Create(const std::wstring& url, int area,
                                                     IUserTicketManager* tickets) {
    return std::make_shared<ApiRequest>(weak_from_this(), httpManager_, tickets, url, area);
}

void ApiRequestQueue::Enqueue(const std::shared_ptr<ApiRequest>& request) {
    for (const auto& entry : pending_) {
        if (entry.identity == request.get() && !entry.request.expired()) return;
    }
    pending_.push_back({request.get(), request});
    if (!current_.request.expired()) return;
    current_ = pending_.back();
    request->Execute();
}

void ApiRequestQueue::Remove(IApiRequest* request) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->identity == request) {
            pending_.erase(it);
            break;
        }
    }
    if (current_.identity == request) current_ = {};
    pending_.remove_if([](const Entry& entry) { return entry.request.expired(); });
    if (!current_.request.expired() || pending_.empty()) return;
    StartNext();
}

void ApiRequestQueue::StartNext() {
    current_ = pending_.front();
    // Held for the call: a request that cannot be sent reports at once, and its listeners may
    // release it.
    if (auto next = current_.request.lock()) next->Execute();
}

void ApiRequestQueue::Clear() {
    pending_.clear();
    current_ = {};
}

std::shared_ptr<IApiRequestQueue> MakeApiRequestQueue(std::weak_ptr<IHttpManager> httpManager) {
    return MakeApiRequestQueue(std::move(httpManager), nullptr);
}

std::shared_ptr<IApiRequestQueue> MakeApiRequestQueue(std::weak_ptr<IHttpManager> httpManager,
                                                      IUserTicketManager* tickets) {
    return std::make_shared<ApiRequestQueue>(std::move(httpManager), tickets);
}

}  // namespace mdl::qmxapi
