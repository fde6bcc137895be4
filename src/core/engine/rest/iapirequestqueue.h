#pragma once

#include <memory>
#include <string>

namespace mdl::qmxapi {

class IApiRequest;

// Sends REST requests one at a time, in the order they are started. Holds its requests weakly:
// a request lives as long as its creator keeps it. Used on the GUI thread.
class IApiRequestQueue {
public:
    virtual ~IApiRequestQueue() = default;

    // A request that sends its URL as it is.
    virtual std::shared_ptr<IApiRequest> CreateRequest(const std::wstring& url) = 0;
    // A request that adds the ticket of API area `area` as "t" when the queue has a ticket
    // manager and the URL has no "t" yet.
    virtual std::shared_ptr<IApiRequest> CreateRequest(const std::wstring& url, int area) = 0;
    // Called by a request leaving the queue (completed, removed or destroyed).
    virtual void Remove(IApiRequest* request) = 0;
    // Forgets every queued request; transfers under way go on and still report.
    virtual void Clear() = 0;
};

}  // namespace mdl::qmxapi
