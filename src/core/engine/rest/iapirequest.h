#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

namespace mdl {
class IHttpRequest;
}

namespace mdl::qmxapi {

// One call of the server's REST API, sent by the queue that created it, one at a time in the
// order started. It reports once per start through the completion signal: the request itself,
// the HTTP status, the transfer result code (0 when the transfer worked) and the HTTP request
// that carried the last transfer (its body and headers are read through it). Created, used and
// destroyed on the GUI thread; the creator keeps it until the completion has fired.
class IApiRequest {
public:
    using CompletedSlot =
        std::function<void(std::shared_ptr<IApiRequest>& request, long status, long transferCode,
                           std::shared_ptr<IHttpRequest> httpRequest)>;

    virtual ~IApiRequest() = default;

    // Stores the body and adds the header "Content-Type". The wide form is sent as UTF-8.
    virtual void SetBody(const std::wstring& contentType, const std::string& body) = 0;
    virtual void SetBody(const std::wstring& contentType, const std::wstring& body) = 0;
    // Appends "name: value"; nothing is replaced.
    virtual void AddHeader(const std::wstring& name, const std::wstring& value) = 0;

    // Set the method and queue the request; a request already queued or running stays as it is.
    virtual void Get() = 0;
    virtual void Put() = 0;
    virtual void Post() = 0;
    virtual void Delete() = 0;

    // Connects after the slots already connected; dropping the connection does not disconnect.
    virtual boost::signals2::connection ConnectOnCompleted(CompletedSlot slot) = 0;
    // Takes the request out of its queue; a transfer under way still reports.
    virtual void RemoveFromQueue() = 0;

    // A value the caller keeps with the request.
    virtual void SetUserData(std::any value) = 0;
    virtual std::any GetUserData() const = 0;
};

}  // namespace mdl::qmxapi
