#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/rest/requestobject.h"

namespace mdl::qmxapi {
class IApiRequest;
class IApiRequestQueue;
}  // namespace mdl::qmxapi

namespace mdl::timezone {

// One GET of the time-zone service with the CONTACT ticket. Only a 200 is read: it reports 200
// when the body reads and 500 when it does not; any other status is reported as it came, with
// the body unread. After reporting it calls `done`, which must drop it. GUI thread.
class TimeZoneRequest : public request::RequestObject {
public:
    using Done = std::function<void(TimeZoneRequest&)>;

    TimeZoneRequest(qmxapi::IApiRequestQueue& queue, const std::wstring& url, Done done);
    ~TimeZoneRequest() override;

    void Execute() override;

protected:
    // Reads a 200's body into the request's document; false when it is not well-formed.
    virtual bool Parse(const std::string& body) = 0;
    virtual void Report(long status) = 0;

private:
    void OnCompleted(long status, const std::string& body);

    std::shared_ptr<qmxapi::IApiRequest> request_;
    Done done_;
};

}  // namespace mdl::timezone
