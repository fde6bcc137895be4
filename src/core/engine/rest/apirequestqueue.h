#pragma once

#include <list>
#include <memory>

#include "engine/rest/iapirequestqueue.h"

namespace mdl {
class IHttpManager;
class IUserTicketManager;
}  // namespace mdl

namespace mdl::qmxapi {

class ApiRequest;

// The REST request queue: requests run one at a time in the order started; the next one starts
// when the running one completes, is removed or is destroyed. Holds requests weakly. Made by
// MakeApiRequestQueue and shared by its users; lives on the GUI thread.
class ApiRequestQueue final : public IApiRequestQueue,
                              public std::enable_shared_from_this<ApiRequestQueue> {
public:
    // `tickets` may be null; otherwise it must outlive the queue's requests.
    ApiRequestQueue(std::weak_ptr<IHttpManager> httpManager, IUserTicketManager* tickets);
    ApiRequestQueue(const ApiRequestQueue&) = delete;
    ApiRequestQueue& operator=(const ApiRequestQueue&) = delete;

    std::shared_ptr<IApiRequest> CreateRequest(const std::wstring& url) override;
    std::shared_ptr<IApiRequest> CreateRequest(const std::wstring& url, int area) override;
    void Remove(IApiRequest* request) override;
    void Clear() override;

    // Called by a request when it is started: queues it, and sends it at once when the queue is
    // idle. A request already queued or running stays where it is.
    void Enqueue(const std::shared_ptr<ApiRequest>& request);

private:
    // The raw pointer identifies a request also after it has begun to be destroyed.
    struct Entry {
        IApiRequest* identity = nullptr;
        std::weak_ptr<ApiRequest> request;
    };

    std::shared_ptr<IApiRequest> Create(const std::wstring& url, int area,
                                        IUserTicketManager* tickets);
    void StartNext();

    std::weak_ptr<IHttpManager> httpManager_;
    IUserTicketManager* tickets_;
    std::list<Entry> pending_;  // oldest first, the running request included
    Entry current_;
};

// A queue whose requests send their URLs as they are.
std::shared_ptr<IApiRequestQueue> MakeApiRequestQueue(std::weak_ptr<IHttpManager> httpManager);
// A queue whose requests add and renew the account's API tickets through `tickets`.
std::shared_ptr<IApiRequestQueue> MakeApiRequestQueue(std::weak_ptr<IHttpManager> httpManager,
                                                      IUserTicketManager* tickets);

}  // namespace mdl::qmxapi
