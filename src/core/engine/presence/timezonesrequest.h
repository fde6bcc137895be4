/*
 * Declares the request for the zone list: the base class drives the call and reaches Parse and
 * Report here, and Report fires the signal.
 */
#pragma once

#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/presence/timezonerequest.h"

namespace mdl::timezone {

struct TimeZoneDocument;

// The list of time zones: reports (status, the zones read) once.
class TimeZonesRequest final : public TimeZoneRequest {
public:
    using Result = boost::signals2::signal<void(long, std::shared_ptr<TimeZoneDocument>)>;

    TimeZonesRequest(qmxapi::IApiRequestQueue& queue, const std::wstring& url, Done done);

    // Connect before calling Execute; the signal does not repeat a result for later slots.
    Result& GetResult() { return result_; }

private:
    bool Parse(const std::string& body) override;
    void Report(long status) override;

    std::shared_ptr<TimeZoneDocument> document_;
    Result result_;
};

}  // namespace mdl::timezone
